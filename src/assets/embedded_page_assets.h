#pragma once
// The page build embedded into the host executable (target `embedded_assets`, host builds only).
#include "assets/embedded_asset_table.h"

namespace assets {

// The table over the page files linked into this executable.
EmbeddedAssetTable embedded_page_assets();

}  // namespace assets
