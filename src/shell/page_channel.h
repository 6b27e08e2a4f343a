#pragma once
// The page channel, shell side: calls that our web-process extension sends as user messages from
// the page (see page_channel_wire.h) pass the same sender check as ipc://, run on the same command
// thread through the same router, and their answers go back as the messages' replies; a body
// above the inline size travels in a sealed shared-memory block.
#include <webkit2/webkit2.h>

#include "shell/ipc_scheme.h"

namespace shell {

// Answers the page channel's calls of `view`; `bridge` (router, command thread, window lookup)
// must outlive the view.
void connect_page_channel(WebKitWebView* view, const IpcScheme* bridge);

// Tells the view's web process to close every file it was handed for range reads.
void revoke_page_readers(WebKitWebView* view);

// The folder WebKit loads our web-process extension from, set before the first web process
// starts; an empty folder name leaves the page with ipc:// alone.
void use_web_extension_folder(WebKitWebContext* context, const std::string& folder);

}  // namespace shell
