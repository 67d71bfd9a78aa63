#pragma once

#include "decoder/decoderprotocol.h"

#include <sys/types.h>

#include <string>
#include <vector>

class ProcessKeeper;

// One lumigrid-decoder helper: its process, the socket that is its stdin
// and stdout, and the shared pixel area for large pictures (sealed against
// resizing, so the helper cannot pull pages from under the program). The
// pool orders its use: one thread sends at a time, one receives at a time.
class DecoderProcess {
public:
    enum class Answer { Picture, NoPicture, Broken };

    DecoderProcess() = default;
    ~DecoderProcess(); // closes the socket; the helper ends at end of file
    DecoderProcess(const DecoderProcess&) = delete;
    DecoderProcess& operator=(const DecoderProcess&) = delete;

    bool running() const { return m_pid > 0; }

    // Starts the helper and waits for its hello until the deadline. False
    // (and nothing left running) when it does not start or does not greet.
    // The shared pixel area is passed on when it can be made.
    bool start(ProcessKeeper& keeper, const std::vector<std::string>& arguments,
        const std::vector<std::string>& environment, DecoderProtocol::Deadline hello);

    // Running and quiet: a waiting helper that has hung up, died or written
    // anything unasked is not fit for the next request.
    bool idle() const;

    // Sends one request. The helper answers requests in the order they
    // were sent, so a request may wait in the socket while the helper
    // decodes the one before it. False when the helper is gone.
    bool send(DecoderProtocol::FrameKind kind, const QByteArray& payload, DecoderProtocol::Deadline deadline);

    // Reads the answer to the oldest request not yet answered, until the
    // deadline. A picture is accepted only within maxPicture (exactly that
    // size when exact); anything late, malformed or out of bounds is Broken,
    // and the caller must stop the helper.
    Answer receive(QSize maxPicture, bool exact, DecoderProtocol::Deadline deadline, HelperPicture& decoded);

    // Kills the helper; the keeper reaps it.
    void stop(ProcessKeeper& keeper);

private:
    void closeChannel();
    void makeSharedPixels();
    void releaseSharedPixels();

    pid_t m_pid = -1;
    int m_channel = -1;
    int m_pixelsFd = -1;
    const uchar* m_pixels = nullptr;
};
