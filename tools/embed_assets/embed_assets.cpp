// Build tool: turns a folder of page files into one blob of Brotli streams (quality 11, equal
// files share a stream) and a C++ source with the sorted path index, the stream table and the
// script hashes. The source pulls the blob in with the assembler's .incbin, so no large array
// literal is compiled.
//
// usage: embed_assets <input folder> <output blob> <output source> <function name>
//   The source defines `assets::EmbeddedAssetTable <function name>()`.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <glib.h>

namespace fs = std::filesystem;

namespace {

struct Content {
  std::string bytes;
  std::string encoded;
};

struct PageFile {
  std::string path;  // "/..." as the page requests it
  std::size_t content = 0;
};

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  std::ostringstream data;
  data << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  return data.str();
}

std::string sha256_hex(const std::string& bytes) {
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text(hex);
  g_free(hex);
  return text;
}

// "'sha256-<standard base64 of the digest>'": a content-security-policy source expression.
std::string script_hash(const std::string& bytes) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  guint8 digest[32];
  gsize digest_size = sizeof digest;
  g_checksum_get_digest(checksum, digest, &digest_size);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, digest_size);
  std::string text = "'sha256-" + std::string(base64) + "'";
  g_free(base64);
  return text;
}

std::string compress(const std::string& bytes, const std::string& name) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string encoded(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(encoded.data()))) {
    throw std::runtime_error("Brotli compression failed for " + name);
  }
  encoded.resize(size);
  // Check the stream round-trips before it goes into the executable.
  std::string decoded(bytes.size() + 1, '\0');
  std::size_t decoded_size = decoded.size();
  if (BrotliDecoderDecompress(encoded.size(), reinterpret_cast<const uint8_t*>(encoded.data()), &decoded_size,
                              reinterpret_cast<uint8_t*>(decoded.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded_size != bytes.size() || decoded.compare(0, decoded_size, bytes) != 0) {
    throw std::runtime_error("Brotli stream of " + name + " does not decode to the file's bytes");
  }
  return encoded;
}

// A C++ string literal; octal escapes (at most three digits) cannot run into the next character.
std::string cpp_literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  return out + "\"";
}

// A string for the assembler's .incbin directive.
std::string asm_literal(const std::string& text) {
  std::string out = "\\\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += "\\\\\\";
    out += c;
  }
  return out + "\\\"";
}

void compress_all(std::vector<Content>& contents, const std::vector<PageFile>& files) {
  std::vector<std::string> names(contents.size());
  for (const auto& file : files) names[file.content] = file.path;
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto worker = [&] {
    for (std::size_t i = next++; i < contents.size(); i = next++) {
      try {
        contents[i].encoded = compress(contents[i].bytes, names[i]);
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        failure = std::current_exception();
      }
    }
  };
  unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < count; ++i) threads.emplace_back(worker);
  for (auto& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

void write_file(const fs::path& file, const std::string& data) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

int run(const fs::path& input, const fs::path& blob_file, const fs::path& source_file, const std::string& function) {
  if (!fs::is_directory(input)) throw std::runtime_error("page build folder not found: " + input.string());

  std::vector<PageFile> files;
  std::vector<Content> contents;
  std::map<std::string, std::size_t> content_by_digest;
  std::vector<std::string> script_hashes;
  for (const auto& item : fs::recursive_directory_iterator(input)) {
    if (!item.is_regular_file()) continue;
    std::string bytes = read_file(item.path());
    std::string path = "/" + item.path().lexically_relative(input).generic_string();
    if (path.ends_with(".js")) script_hashes.push_back(script_hash(bytes));
    auto [it, added] = content_by_digest.emplace(sha256_hex(bytes), contents.size());
    if (added) contents.push_back({std::move(bytes), {}});
    files.push_back({path, it->second});
  }
  if (files.empty()) throw std::runtime_error("page build folder has no files: " + input.string());
  std::sort(files.begin(), files.end(), [](const PageFile& a, const PageFile& b) { return a.path < b.path; });
  std::sort(script_hashes.begin(), script_hashes.end());
  compress_all(contents, files);

  std::string blob;
  std::ostringstream streams;
  for (const auto& content : contents) {
    streams << "    {" << blob.size() << "u, " << content.encoded.size() << "u, " << content.bytes.size() << "u},\n";
    blob += content.encoded;
  }
  write_file(blob_file, blob);

  std::string symbol = "tavelo_blob_" + function;
  std::ostringstream source;
  source << "// Generated by tools/embed_assets from the page build; do not edit.\n"
         << "#include <array>\n#include <cstdint>\n#include <string_view>\n\n#include \"assets/embedded_asset_table.h\"\n\n"
         << "asm(\".section .rodata\\n\"\n    \".balign 16\\n\"\n    \".global " << symbol << "\\n\"\n    \""
         << symbol << ":\\n\"\n    \".incbin " << asm_literal(fs::absolute(blob_file).string()) << "\\n\"\n    \".global "
         << symbol << "_end\\n\"\n    \"" << symbol << "_end:\\n\"\n    \".previous\\n\");\n\n"
         << "extern \"C\" const std::uint8_t " << symbol << "[];\nextern \"C\" const std::uint8_t " << symbol
         << "_end[];\n\nnamespace {\n\nusing namespace std::string_view_literals;\n\n"
         << "constexpr std::array<assets::EmbeddedAssetStream, " << contents.size() << "> kStreams{{\n" << streams.str()
         << "}};\n\nconstexpr std::array<assets::EmbeddedAssetEntry, " << files.size() << "> kEntries{{\n";
  for (const auto& file : files) source << "    {" << cpp_literal(file.path) << "sv, " << file.content << "u},\n";
  source << "}};\n\nconstexpr std::array<std::string_view, " << script_hashes.size() << "> kScriptHashes{{\n";
  for (const auto& hash : script_hashes) source << "    " << cpp_literal(hash) << "sv,\n";
  source << "}};\n\n}  // namespace\n\nnamespace assets {\n\nEmbeddedAssetTable " << function << "() {\n"
         << "  EmbeddedAssetData data;\n  data.entries = kEntries;\n  data.streams = kStreams;\n"
         << "  data.blob = {" << symbol << ", static_cast<std::size_t>(" << symbol << "_end - " << symbol << ")};\n"
         << "  data.script_hashes = kScriptHashes;\n  return EmbeddedAssetTable(data);\n}\n\n}  // namespace assets\n";
  write_file(source_file, source.str());

  std::cout << "embed_assets: " << files.size() << " files, " << contents.size() << " streams, " << blob.size()
            << " bytes stored\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: embed_assets <input folder> <output blob> <output source> <function name>\n";
    return 2;
  }
  try {
    return run(argv[1], argv[2], argv[3], argv[4]);
  } catch (const std::exception& error) {
    std::cerr << "embed_assets: " << error.what() << "\n";
    return 1;
  }
}
