// web.h - mkinst web: a static web site that runs an installer in the browser.
#ifndef DUNMERE_TOOLS_MKINST_WEB_H
#define DUNMERE_TOOLS_MKINST_WEB_H

#include <cstdint>
#include <string>
#include <vector>

#include "dosfacts/stamp.h"

// words are the command line after "web". Returns the exit status; failures are thrown as
// Failure (failure.h).
int CommandWeb(const std::vector<std::string>& words);

// The js-dos bundle of an installer: the start-up configuration, an empty drive C: and the
// installer as D:\INSTALL.EXE on a CD-ROM. Exposed for the tests.
std::vector<uint8_t> WebBundle(const std::vector<uint8_t>& installer, DosStamp stamp);

#endif
