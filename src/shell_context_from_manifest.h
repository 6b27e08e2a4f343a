#pragma once
// Hands the application context to the shell: windows, page assets, grant and scopes.
#include "manifest/app_context.h"
#include "shell/shell_context.h"

namespace host {

shell::ShellContext shell_context_from_manifest(manifest::AppContext context);

}  // namespace host
