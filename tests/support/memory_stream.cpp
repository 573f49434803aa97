/*
 * Replays scripted chunks from memory as HTTP connections, so that reader code can be tested
 * without sockets or real waiting. Each successful connect wraps the next prepared connection in a
 * new stream. The read position belongs to the stream while the connection is shared, so a test
 * that kept its pointer can still look at what was written and which time-outs were used. Nothing
 * here locks, so calls from several threads need ordering by the caller.
 */
#include "support/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "http/request_error.h"

namespace linkcaster::testing {

std::shared_ptr<MemoryConnection> replaying(std::vector<std::string> chunks,
                                            MemoryConnection::End end) {
    auto connection = std::make_shared<MemoryConnection>();
    connection->chunks = std::move(chunks);
    connection->end = end;
    return connection;
}

std::vector<std::string> byteByByte(std::string_view bytes) {
    std::vector<std::string> chunks;
    chunks.reserve(bytes.size());
    for (const char c : bytes) {
        chunks.emplace_back(1, c);
    }
    return chunks;
}

MemoryStream::MemoryStream(std::shared_ptr<MemoryConnection> connection)
    : connection_(std::move(connection)) {}

bool MemoryStream::exhausted() const {
    return chunk_ >= connection_->chunks.size();
}

std::size_t MemoryStream::readSome(std::span<char> buffer, std::chrono::milliseconds timeout) {
    if (buffer.empty()) {
        throw std::invalid_argument("readSome needs room for at least one byte");
    }
    // Recorded before the outcome is known, so a read that gives 0 or throws counts too; one with
    // an empty buffer has already thrown.
    connection_->waits.push_back(timeout);
    // Empty chunks hand out nothing; skip them rather than report an end of stream.
    while (!exhausted() && offset_ == connection_->chunks[chunk_].size()) {
        ++chunk_;
        offset_ = 0;
    }
    if (exhausted()) {
        switch (connection_->end) {
            case MemoryConnection::End::Close:
                return 0;
            case MemoryConnection::End::Reset:
                throw http::ConnectionLost(ReasonCode::ConnectionReset);
            case MemoryConnection::End::Silent:
                // The time-out only goes into the error's arguments, in milliseconds; no time
                // passes.
                throw http::RequestError(ReasonCode::NoData, {std::to_string(timeout.count())});
        }
    }
    const std::string& chunk = connection_->chunks[chunk_];
    // One read never joins two chunks: with a chunk of 5 bytes and a buffer of 3, reads give 3,
    // then 2, whatever follows.
    const std::size_t count = std::min(buffer.size(), chunk.size() - offset_);
    std::memcpy(buffer.data(), chunk.data() + offset_, count);
    offset_ += count;
    // Stepping on at once lets peerState see the end right after the last byte, without a further
    // read.
    if (offset_ == chunk.size()) {
        ++chunk_;
        offset_ = 0;
    }
    return count;
}

void MemoryStream::writeAll(std::string_view bytes) {
    connection_->written.append(bytes);
}

http::PeerState MemoryStream::peerState() {
    if (!exhausted() || connection_->end == MemoryConnection::End::Silent) {
        return http::PeerState::Open;
    }
    return connection_->end == MemoryConnection::End::Close ? http::PeerState::Closed
                                                            : http::PeerState::Reset;
}

MemoryConnector::MemoryConnector(std::vector<std::shared_ptr<MemoryConnection>> connections,
                                 std::shared_ptr<std::vector<Target>> targets)
    : connections_(std::move(connections)), targets_(std::move(targets)) {}

std::unique_ptr<http::Stream> MemoryConnector::connect(std::string_view host, std::uint16_t port,
                                                       std::chrono::milliseconds,
                                                       std::stop_token stop) {
    // Comes first, so a stopped call neither records a target nor uses up a connection.
    if (stop.stop_requested()) {
        throw http::RequestError(ReasonCode::Stopped);
    }
    // Recorded before the refusal below, so refused attempts show up among the targets too.
    if (targets_) {
        targets_->push_back({std::string(host), port});
    }
    if (next_ >= connections_.size()) {
        throw http::RequestError("connection refused");
    }
    return std::make_unique<MemoryStream>(connections_[next_++]);
}

}  // namespace linkcaster::testing
