#pragma once

#include "decoder/decoderprocess.h"
#include "decoder/decoderprotocol.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class ProcessKeeper;

// Decodes picture files in a small pool of persistent lumigrid-decoder
// helper processes, so that no file can crash, hang or exhaust the program.
// Each helper runs in a bubblewrap sandbox where /usr/bin/bwrap works (no
// network, no host sockets, the file system read-only), as a plain process
// otherwise, always with an address-space limit. A helper that crashes, runs
// out of memory, exceeds the time limit or answers out of bounds is killed;
// that file gives no picture and the next request gets a fresh helper.
//
// Thread-safe: any number of threads may call thumbnail() and
// viewerPicture() at once, so call from worker threads. A helper takes a
// second request while it decodes one, so it goes straight on to the next
// file instead of waiting for its caller to come back with one; callers
// beyond that wait for a place. The viewer may call from the interface
// thread: its requests go ahead of waiting thumbnail requests, so such a
// call waits at most about three time limits.
class DecoderPool {
public:
    enum class Sandbox {
        WhenAvailable, // bubblewrap when it starts, else plain processes
        Required, // bubblewrap or nothing (Unavailable)
        Off, // plain processes
    };

    struct Options {
        QString program; // the helper; empty: lumigrid-decoder beside the running program (or in the build tree)
        int helpers = 0; // 0: one per core
        std::int64_t memoryLimit = 2LL << 30; // address space of each helper in bytes; 0: none
        std::chrono::milliseconds timeLimit { 10000 }; // per file, from request to answer
        Sandbox sandbox = Sandbox::WhenAvailable;
        QString bwrap = QStringLiteral("/usr/bin/bwrap");
    };

    enum class Outcome {
        Picture,
        NoPicture, // the helper found no picture in the file
        Failed, // the helper crashed, ran out of time or memory, or answered out of bounds
        Unavailable, // no helper could be started (not installed, sandbox refused)
    };

    struct Result {
        Outcome outcome = Outcome::NoPicture;
        QString sizeText; // a thumbnail's full picture size, "1600 x 1200"
        QImage picture; // set for Picture only
    };

    explicit DecoderPool(Options options);
    DecoderPool();
    ~DecoderPool(); // ends every helper; no call may still be running
    DecoderPool(const DecoderPool&) = delete;
    DecoderPool& operator=(const DecoderPool&) = delete;

    // A 100 x 100 thumbnail and the full picture's size text, decoded as
    // thumbnail making does in-process.
    Result thumbnail(const ThumbnailRequest& request);

    // The picture shrunk to fit request.screen, as the viewer decodes it
    // in-process; no size text.
    Result viewerPicture(const ViewerRequest& request);

    // Requests a helper holds at once: the one it decodes and the next.
    static constexpr int requestsPerHelper = 2;

    // How many callers at once keep every helper busy.
    int fullLoad() const { return int(m_slots.size()) * requestsPerHelper; }

    // Whether helpers run inside bubblewrap; known once one has started.
    bool sandboxed() const;

    // Helpers started so far, restarts included.
    int started() const;

    // The program's own pool, with the default options, made on first use.
    static DecoderPool& instance();

private:
    // One helper and the requests it holds. A request is answered in the
    // order it was sent; a caller reads its answer when every earlier one
    // has been read. Guarded by m_mutex, except the process itself, which
    // only the caller that is sending or receiving touches.
    struct Slot {
        DecoderProcess process;
        int queued = 0; // callers holding a place, answered or not yet sent included
        bool viewerQueued = false; // one of them is a viewer request (its pixels fill the shared area)
        bool starting = false; // a caller is starting the helper and sending its first request
        std::uint64_t sent = 0; // requests sent to this process
        std::uint64_t answered = 0; // answers read from it
        std::uint64_t life = 0; // counts the processes stopped; a request sent to an earlier one is lost
        std::condition_variable turn; // an answer was read, or the process stopped
    };
    struct Ticket {
        Slot* slot = nullptr;
        std::uint64_t number = 0;
        std::uint64_t life = 0;
    };
    enum class Sent { Yes, Lost, Unavailable };

    Result run(DecoderProtocol::FrameKind kind, const QByteArray& payload, QSize maxPicture, bool exact, bool urgent);
    Slot* pick(bool urgent, bool viewer, bool alone);
    Sent send(DecoderProtocol::FrameKind kind, const QByteArray& payload, bool urgent, bool alone, Ticket& ticket);
    void leave(Slot& slot, bool viewer);
    bool ensureStarted(DecoderProcess& helper);

    Options m_options;
    std::unique_ptr<ProcessKeeper> m_keeper;
    std::vector<std::unique_ptr<Slot>> m_slots;

    mutable std::mutex m_mutex;
    std::condition_variable m_placeFreed;
    int m_urgentWaiting = 0;
    int m_started = 0;
    enum class SandboxState { Untried, Works, Broken } m_sandboxState = SandboxState::Untried;
};
