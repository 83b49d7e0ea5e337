#pragma once

// The browser page's files, built into the agent: each as it is and gzipped at build time.

#include <cstddef>
#include <span>
#include <string_view>

namespace vorlane {

struct WebAsset {
  std::string_view path;  // the one URL path it is served at ("/" for the page)
  std::string_view contentType;
  std::span<const unsigned char> identity;
  std::span<const unsigned char> gzip;
  // Quoted entity tags of the two forms, from the content's hash.
  std::string_view identityTag;
  std::string_view gzipTag;
};

std::span<const WebAsset> builtInWebAssets();

}  // namespace vorlane
