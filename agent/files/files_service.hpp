#pragma once

// Files to and from the computer as a feature of the server (the "files" extension): listing a
// folder, downloading a file and uploading one into a folder, on the connection's own binary
// channels, several transfers at once.
//
// Disk work (listing, opening, reading, writing, syncing) runs on a thread of the service's
// own, so that a slow disk never holds the server queue, and so never the screen, the shell or
// pings. Memory stays bounded both ways: a download keeps a few chunks in the transport at a
// time, and an upload whose writes fall behind holds the client's further messages in the
// socket, where TCP holds the client back.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "files/upload_file.hpp"
#include "server/feature_service.hpp"

namespace boost::asio {
class io_context;
}

namespace vorlane {

class SerialQueue;

struct FilesServiceOptions {
  // Where relative paths start.
  std::function<std::filesystem::path()> home;
  files::UploadFile::Temporary temporary = files::UploadFile::Temporary::unnamedWherePossible;
  // Transfers one connection may run at once; more are refused.
  std::size_t maxTransfers = 8;
  // Upload bytes received but not yet written, past which the client's messages wait.
  std::size_t uploadBacklog = 8 << 20;
  // Download bytes handed to the transport but not yet written out, for all downloads of a
  // connection together.
  std::size_t downloadInFlight = 4 * (128 << 10);
  // Entries of one listing at most.
  std::size_t maxEntries = 10000;
};

class FilesService final : public FeatureService,
                           public std::enable_shared_from_this<FilesService> {
 public:
  using Options = FilesServiceOptions;

  static ServiceFactory factory(Options options = {});

  explicit FilesService(Options options);
  // Joins the disk thread; uploads it had not finished leave nothing behind.
  ~FilesService() override;

  std::string extension() const override;
  bool servesCompanions() const override { return true; }
  std::shared_ptr<ServiceSession> open(ClientLink& link, MessageRouter& router) override;

 private:
  class Session;

  boost::asio::io_context& disk();

  const Options options_;
  std::unique_ptr<SerialQueue> disk_;
};

}  // namespace vorlane
