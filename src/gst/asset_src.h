#pragma once
// GStreamer source element "taveloassetsrc" for asset://localhost/<percent-encoded absolute path>
// URIs: the web engine's media pipeline cannot read the shell's custom scheme, so <video> plays
// local files through this element (random access, so playbin can seek).
#include <gst/base/gstbasesrc.h>

G_BEGIN_DECLS

#define TAVELO_TYPE_ASSET_SRC (tavelo_asset_src_get_type())
G_DECLARE_FINAL_TYPE(TaveloAssetSrc, tavelo_asset_src, TAVELO, ASSET_SRC, GstBaseSrc)

G_END_DECLS
