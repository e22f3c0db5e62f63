// sgtreview's web page: the list of held uploads, one entry's page with its
// actions, and the answers to the actions. Every text from outside (names,
// descriptions, reports, archive listings) is escaped; the page's own
// script and style are files of the page (the Content-Security-Policy allows
// nothing inline); every action is a POST that carries the token.
#pragma once
#include <string>

#include "sgtreview/board.h"
#include "sgtreview/host_http.h"

WebResponse review_page(const ReviewSetup& setup, const std::string& token, const WebRequest& request);
