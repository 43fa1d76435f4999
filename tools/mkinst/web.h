// web.h - mkinst web: a static web site that runs an installer in the browser.
#ifndef DUNMERE_TOOLS_MKINST_WEB_H
#define DUNMERE_TOOLS_MKINST_WEB_H

#include <string>
#include <vector>

// words are the command line after "web". Returns the exit status; failures are thrown as
// Failure (failure.h).
int CommandWeb(const std::vector<std::string>& words);

#endif
