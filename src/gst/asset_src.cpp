/*
 * Implements a seekable GStreamer source that serves a local file named by an asset URI. Setting
 * the URI decodes it to a path; start checks that path against the manifest's scope and opens it,
 * fill reads byte ranges from the open file, and stop closes it. The base class drives these
 * calls, while plugin_init registers the element and class_init and the interface init hook the
 * functions in. The URI has to be set before start, and start records the size that later reads
 * are bounded by.
 */
#include "asset_src.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "assets/asset_url.h"
#include "manifest/app_context.h"
#include "platform/path_metadata.h"
#include "platform/file.h"
#include "platform/system_error.h"

// GObject hands out zeroed memory and runs no C++ constructors or destructors on it, so the C++
// members are pointers managed by hand: init creates path, start creates file, stop deletes file,
// and finalize deletes path and any file still open.
struct _TaveloAssetSrc {
  GstBaseSrc parent;
  gchar* uri;  // as set through the URI handler
  std::string* path;  // the decoded file path
  platform::File* file;  // open between start and stop
  guint64 size;
};

namespace {

GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

GST_DEBUG_CATEGORY_STATIC(tavelo_asset_src_debug);
#define GST_CAT_DEFAULT tavelo_asset_src_debug

// The asset scope of the manifest, read once per process; an unreadable scope allows nothing.
const manifest::PathScope& asset_scope() {
  // The initialiser runs once even when several threads arrive first together. A failure is kept
  // as well: the empty scope stays for the rest of the process.
  static const manifest::PathScope scope = [] {
    try {
      return manifest::compiled_asset_protocol_scope();
    } catch (const std::exception& error) {
      GST_ERROR("asset protocol scope unavailable: %s", error.what());
      return manifest::PathScope();
    }
  }();
  return scope;
}

}  // namespace

// Declared early because the type definition below refers to it, while its body needs the URI
// functions further down.
static void tavelo_asset_src_uri_handler_init(gpointer iface, gpointer data);

G_DEFINE_TYPE_WITH_CODE(TaveloAssetSrc, tavelo_asset_src, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, tavelo_asset_src_uri_handler_init))

static gboolean set_uri(TaveloAssetSrc* self, const gchar* uri, GError** error) {
  GST_OBJECT_LOCK(self);
  GstState state = GST_STATE(self);
  GST_OBJECT_UNLOCK(self);
  // The path is read when the element starts; a change after that would make the reported URI
  // differ from the file being played.
  if (state != GST_STATE_READY && state != GST_STATE_NULL) {
    g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_STATE, "cannot change the URI of a running asset source");
    return FALSE;
  }
  auto decoded = assets::decode_asset_url(uri ? uri : "");
  if (auto* failure = std::get_if<assets::AssetUrlError>(&decoded)) {
    g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_URI, "%s", failure->message.c_str());
    return FALSE;
  }
  GST_OBJECT_LOCK(self);
  // Reached only once decoding has succeeded, so a rejected URI leaves the previous URI and path
  // in place.
  g_free(self->uri);
  self->uri = g_strdup(uri);
  *self->path = std::get<std::filesystem::path>(decoded).string();
  GST_OBJECT_UNLOCK(self);
  return TRUE;
}

static gboolean tavelo_asset_src_start(GstBaseSrc* base) {
  auto* self = TAVELO_ASSET_SRC(base);
  const std::string path = *self->path;
  if (path.empty()) {
    GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("No asset URI set."), (nullptr));
    return FALSE;
  }
  // The scope is checked before the file is touched, so a path outside it gets the same error
  // whether or not it exists.
  if (!asset_scope().allows(path)) {
    GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("Not in the asset scope: %s", path.c_str()), (nullptr));
    return FALSE;
  }
  // Opened without blocking and checked to be a plain file first: a FIFO without a writer would
  // otherwise hold up the media pipeline for good.
  auto opened = platform::open_regular_file(path);
  if (!opened) {
    const std::string reason = platform::system_error_text(opened.error());
    if (platform::is_not_found_error(opened.error())) {
      GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("File not found: %s", path.c_str()), ("%s", reason.c_str()));
    } else {
      GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("Cannot open %s: %s", path.c_str(), reason.c_str()), (nullptr));
    }
    return FALSE;
  }
  // Ownership of the open file moves to the element here, after the last check that can fail; the
  // failing returns above leave file as it was.
  self->file = new platform::File(std::move(opened->file));
  self->size = opened->size;
  return TRUE;
}

static gboolean tavelo_asset_src_stop(GstBaseSrc* base) {
  auto* self = TAVELO_ASSET_SRC(base);
  delete self->file;
  // Clearing the pointer makes get_size report an unknown size again and keeps finalize from
  // deleting the file twice.
  self->file = nullptr;
  self->size = 0;
  return TRUE;
}

static gboolean tavelo_asset_src_get_size(GstBaseSrc* base, guint64* size) {
  auto* self = TAVELO_ASSET_SRC(base);
  if (self->file == nullptr) return FALSE;
  *size = self->size;
  return TRUE;
}

static gboolean tavelo_asset_src_is_seekable(GstBaseSrc*) { return TRUE; }

static GstFlowReturn tavelo_asset_src_fill(GstBaseSrc* base, guint64 offset, guint length, GstBuffer* buffer) {
  auto* self = TAVELO_ASSET_SRC(base);
  // The size is the one seen at start, so bytes appended to the file later are not served. This
  // check also keeps the subtraction below from wrapping around.
  if (offset >= self->size) return GST_FLOW_EOS;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
    GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Cannot map a buffer for reading."), (nullptr));
    return GST_FLOW_ERROR;
  }
  // The last block is shortened to what remains: with a size of 10000, an offset of 8192 and a
  // length of 4096, wanted is 1808.
  gsize wanted = std::min<guint64>(length, self->size - offset);
  gsize done = 0;
  while (done < wanted) {
    // A read may return fewer bytes than asked for, so each round continues at offset + done, in
    // the file and in the buffer alike.
    auto got = self->file->read_at(offset + done, std::span(reinterpret_cast<std::byte*>(map.data) + done, wanted - done));
    if (!got) {
      const std::string reason = platform::system_error_text(got.error());
      gst_buffer_unmap(buffer, &map);
      GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Cannot read %s at %" G_GUINT64_FORMAT ": %s", self->path->c_str(),
                                               offset + done, reason.c_str()), (nullptr));
      return GST_FLOW_ERROR;
    }
    if (*got == 0) break;  // the file shrank while it was read
    done += *got;
  }
  gst_buffer_unmap(buffer, &map);
  // Nothing could be read although the offset lay below the recorded size, so a shrunken file ends
  // the stream instead of raising an error.
  if (done == 0) return GST_FLOW_EOS;
  // Trimmed to the bytes really read, or the elements downstream would take the unfilled tail for
  // file content.
  gst_buffer_resize(buffer, 0, static_cast<gssize>(done));
  GST_BUFFER_OFFSET(buffer) = offset;
  GST_BUFFER_OFFSET_END(buffer) = offset + done;
  return GST_FLOW_OK;
}

static void tavelo_asset_src_finalize(GObject* object) {
  auto* self = TAVELO_ASSET_SRC(object);
  g_free(self->uri);
  delete self->path;
  delete self->file;
  // The parent's finalize comes last, as it releases the base part of the instance.
  G_OBJECT_CLASS(tavelo_asset_src_parent_class)->finalize(object);
}

static void tavelo_asset_src_class_init(TaveloAssetSrcClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  auto* element_class = GST_ELEMENT_CLASS(klass);
  auto* base_class = GST_BASE_SRC_CLASS(klass);
  object_class->finalize = tavelo_asset_src_finalize;
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(element_class, "Tavelo asset source", "Source/File",
                                        "Reads local files named by asset://localhost/ URIs", "Tavelo Player");
  base_class->start = tavelo_asset_src_start;
  base_class->stop = tavelo_asset_src_stop;
  base_class->get_size = tavelo_asset_src_get_size;
  base_class->is_seekable = tavelo_asset_src_is_seekable;
  base_class->fill = tavelo_asset_src_fill;
}

static void tavelo_asset_src_init(TaveloAssetSrc* self) {
  self->uri = nullptr;
  self->path = new std::string();
  self->file = nullptr;
  self->size = 0;
  // Makes the base class count in bytes, the unit that fill takes as its offset and get_size
  // answers in.
  gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_BYTES);
}

static GstURIType uri_get_type(GType) { return GST_URI_SRC; }

static const gchar* const* uri_get_protocols(GType) {
  static const gchar* const protocols[] = {"asset", nullptr};
  return protocols;
}

static gchar* uri_get_uri(GstURIHandler* handler) {
  auto* self = TAVELO_ASSET_SRC(handler);
  GST_OBJECT_LOCK(self);
  // The caller owns the copy and frees it; with no URI set, g_strdup passes the null through.
  gchar* uri = g_strdup(self->uri);
  GST_OBJECT_UNLOCK(self);
  return uri;
}

static gboolean uri_set_uri(GstURIHandler* handler, const gchar* uri, GError** error) {
  return set_uri(TAVELO_ASSET_SRC(handler), uri, error);
}

static void tavelo_asset_src_uri_handler_init(gpointer iface, gpointer) {
  auto* handler = static_cast<GstURIHandlerInterface*>(iface);
  handler->get_type = uri_get_type;
  handler->get_protocols = uri_get_protocols;
  handler->get_uri = uri_get_uri;
  handler->set_uri = uri_set_uri;
}

static gboolean plugin_init(GstPlugin* plugin) {
  // The debug category is set up before registration, so it exists by the time an instance logs to
  // it.
  GST_DEBUG_CATEGORY_INIT(tavelo_asset_src_debug, "taveloassetsrc", 0, "Tavelo asset source");
  return gst_element_register(plugin, "taveloassetsrc", GST_RANK_PRIMARY, TAVELO_TYPE_ASSET_SRC);
}

// GST_PLUGIN_DEFINE names the package through this macro.
#define PACKAGE "tavelo-player"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, taveloasset, "Local files for the asset:// protocol",
                  plugin_init, "3.1.1", "unknown", "tavelo-player", "tavelo-player")
