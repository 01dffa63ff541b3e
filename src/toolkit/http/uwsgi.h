#pragma once

// The bridge to uWSGI's "symcall" plug-in. It calls into the uWSGI program, so it is linked only
// into a module that this program loads.

#include "toolkit/http/server.h"

struct wsgi_request;

namespace toolkit::http {

/// Answers one request and returns the status that the plug-in expects.
int serve_uwsgi(wsgi_request* request, const Service& service);

}  // namespace toolkit::http
