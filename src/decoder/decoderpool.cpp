#include "decoder/decoderpool.h"

#include "decoder/decoderprocess.h"
#include "decoder/processkeeper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

extern char** environ;

using namespace DecoderProtocol;

namespace {

// What a helper may see of the program's environment: locale, library and
// plugin paths, sanitizer options. Session addresses (D-Bus, display) stay out.
bool passedOn(const char* variable)
{
    static constexpr const char* names[] = {
        "LANG",
        "LANGUAGE",
        "LC_ALL",
        "LC_CTYPE",
        "PATH",
        "LD_LIBRARY_PATH",
        "QT_PLUGIN_PATH",
        "ASAN_OPTIONS",
        "UBSAN_OPTIONS",
        "LSAN_OPTIONS",
        "TMPDIR",
    };
    const char* equals = std::strchr(variable, '=');
    if (!equals)
        return false;
    const size_t length = size_t(equals - variable);
    return std::any_of(std::begin(names), std::end(names),
        [&](const char* name) { return std::strlen(name) == length && std::strncmp(name, variable, length) == 0; });
}

// The sandbox's one writable folder: decoders that spill to temporary files
// (libvips, ImageMagick) write there, up to a size bound.
constexpr char sandboxTemporary[] = "/var/tmp";
constexpr char sandboxTemporaryBytes[] = "536870912";

std::vector<std::string> helperEnvironment(bool sandboxed)
{
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        if (passedOn(*variable) && !(sandboxed && std::strncmp(*variable, "TMPDIR=", 7) == 0))
            environment.emplace_back(*variable);
    }
    if (sandboxed)
        environment.push_back(std::string("TMPDIR=") + sandboxTemporary);
    // Files are decoded in parallel by the helpers, one each.
    environment.emplace_back("VIPS_CONCURRENCY=1");
    return environment;
}

// Bubblewrap with nothing shared but the file system, read-only: no
// network, no other process, no capability, nowhere to write but a small
// private temporary folder. Paths keep their meaning, so the helper decodes
// exactly the file the program named (through symbolic links, on removable
// media under /run, in /tmp). Host sockets stay visible but useless: the
// helper forbids itself new sockets (see decoderhelper.cpp).
std::vector<std::string> sandboxArguments(const QString& bwrap)
{
    std::vector<std::string> arguments = {
        bwrap.toStdString(),
        "--unshare-all",
        "--die-with-parent",
        "--new-session",
        "--cap-drop",
        "ALL",
        "--ro-bind",
        "/",
        "/",
        "--dev",
        "/dev",
        "--proc",
        "/proc",
    };
    if (QFileInfo(QString::fromLatin1(sandboxTemporary)).isDir())
        arguments.insert(arguments.end(), { "--size", sandboxTemporaryBytes, "--tmpfs", sandboxTemporary });
    arguments.insert(arguments.end(), { "--chdir", "/", "--" });
    return arguments;
}

// lumigrid-decoder in the program's libexec folder, where it is installed
// (found from the running program, so an unpacked or relocated install finds
// its own); beside the running program in the build tree; a program run from
// elsewhere in the build tree (a test, a benchmark) takes the one built there.
QString defaultHelper()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString beside = programFolder + QStringLiteral("/lumigrid-decoder");
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString installed
        = QDir::cleanPath(programFolder + QStringLiteral("/" LUMIGRID_HELPER_FROM_BINARY "/lumigrid-decoder"));
#if defined(LUMIGRID_BUILD_TREE_HELPER)
    if (!QFileInfo(installed).isExecutable())
        return QStringLiteral(LUMIGRID_BUILD_TREE_HELPER);
#endif
    return installed;
}

} // namespace

DecoderPool::DecoderPool(Options options)
    : m_options(std::move(options))
    , m_keeper(std::make_unique<ProcessKeeper>())
{
    const int count = m_options.helpers > 0 ? m_options.helpers : std::max(1, QThread::idealThreadCount());
    for (int i = 0; i < count; ++i)
        m_slots.push_back(std::make_unique<Slot>());
}

DecoderPool::DecoderPool()
    : DecoderPool(Options {})
{
}

DecoderPool::~DecoderPool()
{
    for (const std::unique_ptr<Slot>& slot : m_slots) {
        if (slot->process.running())
            slot->process.stop(*m_keeper);
    }
}

DecoderPool& DecoderPool::instance()
{
    static DecoderPool* const pool = new DecoderPool;
    return *pool;
}

DecoderPool::Result DecoderPool::thumbnail(const ThumbnailRequest& request)
{
    if (request.path.isEmpty() || request.path.size() > maxPathBytes || request.path.contains('\0'))
        return {};
    return run(FrameKind::ThumbnailRequest, thumbnailRequestPayload(request), thumbnailSize(request), true,
        Priority::Thumbnail);
}

DecoderPool::Result DecoderPool::viewerPicture(const ViewerRequest& request, Priority priority)
{
    if (request.path.isEmpty() || request.path.size() > maxPathBytes || request.path.contains('\0')
        || !validRequestSize(request.screen))
        return {};
    return run(FrameKind::ViewerRequest, viewerRequestPayload(request), request.screen, false, priority);
}

bool DecoderPool::sandboxed() const
{
    std::lock_guard lock(m_mutex);
    return m_sandboxState == SandboxState::Works && m_options.sandbox != Sandbox::Off;
}

int DecoderPool::started() const
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

DecoderPool::Result DecoderPool::run(
    FrameKind kind, const QByteArray& payload, QSize maxPicture, bool exact, Priority priority)
{
    const bool viewer = kind == FrameKind::ViewerRequest;
    const std::chrono::milliseconds timeLimit = viewer ? m_options.viewerTimeLimit : m_options.timeLimit;
    // A request that waited behind one that broke its helper was never
    // decoded; it goes again, alone on a helper, where nothing but its own
    // file can break it.
    for (bool alone : { false, true }) {
        Ticket ticket;
        const Sent sent = send(kind, payload, priority, alone, timeLimit, ticket);
        if (sent == Sent::Unavailable)
            return { Outcome::Unavailable, {}, {} };
        if (sent == Sent::Lost)
            continue;
        Slot& slot = *ticket.slot;
        std::unique_lock lock(m_mutex);
        slot.turn.wait(lock, [&] { return slot.life != ticket.life || slot.answered == ticket.number; });
        if (slot.life != ticket.life) {
            leave(slot, viewer);
            continue;
        }
        lock.unlock();
        // The time limit runs from when the helper may start on this file.
        const auto deadline = std::chrono::steady_clock::now() + timeLimit;
        HelperPicture decoded;
        const DecoderProcess::Answer answer = slot.process.receive(maxPicture, exact, deadline, decoded);
        lock.lock();
        Result result;
        switch (answer) {
        case DecoderProcess::Answer::Picture:
            result = { Outcome::Picture, decoded.sizeText, decoded.picture };
            ++slot.answered;
            break;
        case DecoderProcess::Answer::NoPicture:
            result.outcome = Outcome::NoPicture;
            ++slot.answered;
            break;
        case DecoderProcess::Answer::Broken:
            slot.process.stop(*m_keeper);
            ++slot.life;
            result.outcome = Outcome::Failed;
            break;
        }
        slot.turn.notify_all();
        leave(slot, viewer);
        return result;
    }
    return { Outcome::Failed, {}, {} };
}

// A place for the caller, unless a waiting caller of a higher priority could
// take one now: it goes first. Those callers are the viewer's, so a
// thumbnail still takes a place that no viewer request may take (beside a
// viewer request that decodes for long). With m_mutex held.
DecoderPool::Slot* DecoderPool::pick(Priority priority, bool viewer, bool alone) const
{
    for (int higher = int(priority) + 1; higher < priorities; ++higher) {
        if (m_waiting[higher] > 0 && freePlace(true, false))
            return nullptr;
    }
    return freePlace(viewer, alone);
}

// The helper with the fewest requests that can take one more: started
// helpers come first, so helpers are started only as concurrency calls for
// them. A helper holds one viewer request at most, as it has one shared
// pixel area; one whose process was stopped takes none until every caller
// that waited on it has left.
DecoderPool::Slot* DecoderPool::freePlace(bool viewer, bool alone) const
{
    Slot* best = nullptr;
    for (const std::unique_ptr<Slot>& slot : m_slots) {
        if (slot->starting)
            continue;
        const bool full = alone || slot->queued >= requestsPerHelper || (viewer && slot->viewerQueued);
        if (slot->queued > 0 && (full || !slot->process.running()))
            continue;
        if (!best || slot->queued < best->queued)
            best = slot.get();
    }
    return best;
}

DecoderPool::Sent DecoderPool::send(FrameKind kind, const QByteArray& payload, Priority priority, bool alone,
    std::chrono::milliseconds timeLimit, Ticket& ticket)
{
    const bool viewer = kind == FrameKind::ViewerRequest;
    std::unique_lock lock(m_mutex);
    Slot* chosen = nullptr;
    ++m_waiting[int(priority)];
    m_placeFreed.wait(lock, [&] { return (chosen = pick(priority, viewer, alone)) != nullptr; });
    --m_waiting[int(priority)];
    Slot& slot = *chosen;
    ++slot.queued;
    slot.viewerQueued = slot.viewerQueued || viewer;
    // Callers of lower priorities may go on once this one has its place.
    m_placeFreed.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;

    if (slot.queued == 1) {
        // Nothing waits on this helper: it is checked, started when it must
        // be, and sent this request before anyone may queue behind it.
        slot.starting = true;
        lock.unlock();
        const bool started = ensureStarted(slot.process);
        const bool sent = started && slot.process.send(kind, payload, deadline);
        if (started && !sent)
            slot.process.stop(*m_keeper);
        lock.lock();
        slot.starting = false;
        slot.sent = slot.answered = 0;
        m_placeFreed.notify_all();
        if (!sent) {
            ++slot.life;
            leave(slot, viewer);
            return started ? Sent::Lost : Sent::Unavailable;
        }
    } else if (!slot.process.send(kind, payload, deadline)) {
        // The helper is gone; whoever waits for an earlier answer finds out.
        leave(slot, viewer);
        return Sent::Lost;
    }
    ticket = { &slot, slot.sent++, slot.life };
    return Sent::Yes;
}

// Gives up a caller's place; with m_mutex held.
void DecoderPool::leave(Slot& slot, bool viewer)
{
    --slot.queued;
    if (viewer)
        slot.viewerQueued = false;
    m_placeFreed.notify_all();
}

bool DecoderPool::ensureStarted(DecoderProcess& helper)
{
    if (helper.idle())
        return true;
    if (helper.running())
        helper.stop(*m_keeper);

    const QString program = m_options.program.isEmpty() ? defaultHelper() : m_options.program;
    std::vector<std::string> arguments = { program.toStdString() };
    if (m_options.memoryLimit > 0)
        arguments.push_back("--memory-limit=" + std::to_string(m_options.memoryLimit));
    // A cold start loads Qt and the decoders; it gets at least five seconds.
    const auto hello = std::chrono::steady_clock::now()
        + std::max<std::chrono::milliseconds>(m_options.timeLimit, std::chrono::seconds(5));

    SandboxState state;
    {
        std::lock_guard lock(m_mutex);
        state = m_sandboxState;
    }
    const bool trySandbox = m_options.sandbox != Sandbox::Off && state != SandboxState::Broken
        && QFileInfo(m_options.bwrap).isExecutable();
    if (trySandbox) {
        std::vector<std::string> sandboxed = sandboxArguments(m_options.bwrap);
        sandboxed.insert(sandboxed.end(), arguments.begin(), arguments.end());
        const bool works = helper.start(*m_keeper, sandboxed, helperEnvironment(true), hello);
        std::lock_guard lock(m_mutex);
        if (works) {
            m_sandboxState = SandboxState::Works;
            ++m_started;
            return true;
        }
        // Bubblewrap that never worked here (user namespaces switched off,
        // for one) is given up for good; one that has worked is only
        // failing this once and is not traded for a weaker helper.
        if (m_sandboxState == SandboxState::Works)
            return false;
        m_sandboxState = SandboxState::Broken;
    }
    if (m_options.sandbox == Sandbox::Required)
        return false;
    if (!helper.start(*m_keeper, arguments, helperEnvironment(false), hello))
        return false;
    std::lock_guard lock(m_mutex);
    ++m_started;
    return true;
}
