// web.h - mkinst web: a static web site that runs an installer in the browser.
#ifndef DUNMERE_TOOLS_MKINST_WEB_H
#define DUNMERE_TOOLS_MKINST_WEB_H

#include <string>

struct WebOptions {
    std::string installer;
    std::string output; // the site's folder, made if missing
    std::string assets; // the page and the player; "" for the installed or built ones
    bool force = false; // write the site of a damaged installer all the same
};

// Returns the exit status; failures are thrown as Failure (failure.h).
int CommandWeb(const WebOptions& options);

#endif
