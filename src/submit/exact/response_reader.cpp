#include "submit/exact/response_reader.h"

#include <cstring>

#include "http/request_error.h"

namespace linkcaster::http {

using std::chrono::milliseconds;

void ResponseReader::consume(std::size_t count) {
    begin_ += count;
    if (begin_ == end_) {
        begin_ = end_ = 0;
    }
}

bool ResponseReader::fill(Stream& stream, milliseconds timeout) {
    if (peerClosed_) {
        return false;
    }
    if (end_ == kInputBufferSize && begin_ > 0) {
        std::memmove(data_.get(), data_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == kInputBufferSize) {
        // The line limit and the body decoder consume long before this; keep it a failure.
        throw RequestError(ReasonCode::InputBufferFull);
    }
    const std::size_t got = stream.readSome({data_.get() + end_, kInputBufferSize - end_}, timeout);
    end_ += got;
    received_ += got;
    peerClosed_ = got == 0;
    return !peerClosed_;
}

std::optional<std::string_view> ResponseReader::nextLine(Stream& stream, milliseconds timeout) {
    LineSplitter splitter;
    for (;;) {
        if (const auto line = splitter.take(buffered())) {
            consume(line->consumed);
            return line->text;
        }
        if (!fill(stream, timeout)) {
            return std::nullopt;
        }
    }
}

HeadEnd ResponseReader::readHead(Stream& stream, milliseconds timeout,
                                 const std::function<void(const HeaderBlock&)>& eachBlock) {
    for (;;) {
        const auto statusLine = nextLine(stream, timeout);
        if (!statusLine) {
            return HeadEnd::ClosedBeforeStatus;
        }
        head_.status = parseStatusCode(*statusLine);
        head_.headers = HeaderBlock{};
        head_.complete = false;
        while (const auto line = nextLine(stream, timeout)) {
            if (line->empty()) {
                head_.complete = true;
                break;
            }
            head_.headers.addLine(*line);
        }
        eachBlock(head_.headers);
        if (!head_.complete) {
            return HeadEnd::ClosedInsideBlock;
        }
        if (head_.status != 100) {
            return HeadEnd::Complete;
        }
    }
}

std::uint64_t ResponseReader::readBody(Stream& stream, milliseconds timeout) {
    BodyDecoder body(head_.headers.bodyFraming(head_.status.value_or(0)));
    for (;;) {
        consume(body.feed(buffered()));
        if (body.done()) {
            return body.bodyBytes();
        }
        if (!fill(stream, timeout)) {
            body.endOfStream();
            if (!body.done()) {
                throw RequestError(ReasonCode::BodyCutOff);
            }
            return body.bodyBytes();
        }
    }
}

}  // namespace linkcaster::http
