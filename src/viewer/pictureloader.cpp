#include "viewer/pictureloader.h"

#include "decoder/decoderpool.h"
#include "formats/picturedecoder.h"
#include "formats/tiffmessages.h"

#include <QCoreApplication>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Where decoding threads hand in their results. It outlives the
// application object: a decode may end while the program exits, when there
// is nobody left to hand a result to.
struct Mailbox {
    std::mutex mutex;
    bool open = true;
};

Mailbox& mailbox()
{
    static Mailbox* const box = new Mailbox;
    return *box;
}

void closeMailbox()
{
    std::lock_guard lock(mailbox().mutex);
    mailbox().open = false;
}

} // namespace

PictureLoader& PictureLoader::instance()
{
    // Never destroyed: decoding threads may hand results to it until the
    // application object is gone.
    static PictureLoader* const loader = new PictureLoader;
    return *loader;
}

PictureLoader::PictureLoader()
{
    m_decoder = &PictureLoader::decodeInHelpers;
    m_patienceTimer.setSingleShot(true);
    connect(&m_patienceTimer, &QTimer::timeout, this, &PictureLoader::pump);
    qAddPostRoutine(closeMailbox);
}

void PictureLoader::setDecoder(Decoder decoder)
{
    m_decoder = decoder ? std::move(decoder) : Decoder(&PictureLoader::decodeInHelpers);
}

QImage PictureLoader::decodeInHelpers(const QByteArray& path, QSize screen, bool isjpeg, Purpose purpose)
{
    const DecoderPool::Priority priority
        = purpose == Purpose::Show ? DecoderPool::Priority::Viewer : DecoderPool::Priority::Preload;
    const DecoderPool::Result result = DecoderPool::instance().viewerPicture({ path, screen, isjpeg }, priority);
    if (result.outcome == DecoderPool::Outcome::Unavailable) {
        keepTiffMessagesFromImageMagick();
        return decodeForScreen(path, screen, isjpeg);
    }
    return result.picture;
}

void PictureLoader::show(const Target& target, const std::vector<Target>& neighbours)
{
    ++m_request;
    m_wanted = target;
    m_neighbours = neighbours;
    m_preloaded.clear();
    m_cache.keepOnly(neighbourhood());
    const QImage kept = m_cache.find(target.key);
    if (!kept.isNull()) {
        m_wanted.reset();
        m_shown = target;
        pump();
        Q_EMIT ready(target, kept);
        return;
    }
    pump();
}

void PictureLoader::clear()
{
    ++m_request;
    m_wanted.reset();
    m_shown.reset();
    m_neighbours.clear();
    m_preloaded.clear();
    m_cache.clear();
    m_patienceTimer.stop();
}

// The picture the user is on and its neighbours: what the cache keeps.
std::vector<PictureCache::Key> PictureLoader::neighbourhood() const
{
    std::vector<PictureCache::Key> keys;
    if (m_wanted)
        keys.push_back(m_wanted->key);
    else if (m_shown)
        keys.push_back(m_shown->key);
    for (const Target& neighbour : m_neighbours)
        keys.push_back(neighbour.key);
    return keys;
}

bool PictureLoader::decoding(const PictureCache::Key& key) const
{
    return std::any_of(m_jobs.begin(), m_jobs.end(), [&](const Job& job) { return job.target.key == key; });
}

void PictureLoader::pump()
{
    if (m_wanted)
        startShowing();
    else
        startPreloading();
}

void PictureLoader::startShowing()
{
    // A decode of this very picture already running (a preload, or one
    // left to itself) is waited for rather than doubled.
    if (decoding(m_wanted->key))
        return;
    const auto current = std::find_if(
        m_jobs.begin(), m_jobs.end(), [](const Job& job) { return job.purpose == Purpose::Show && !job.abandoned; });
    if (current == m_jobs.end()) {
        start(*m_wanted, Purpose::Show);
        return;
    }
    const qint64 ran = current->running.elapsed();
    if (ran < m_patience) {
        m_patienceTimer.start(int(m_patience - ran));
        return;
    }
    // It hangs, or decodes a giant: the picture the user is on goes ahead
    // beside it, unless an earlier one is still left to itself.
    if (std::any_of(m_jobs.begin(), m_jobs.end(), [](const Job& job) { return job.abandoned; }))
        return;
    current->abandoned = true;
    start(*m_wanted, Purpose::Show);
}

void PictureLoader::startPreloading()
{
    if (std::any_of(m_jobs.begin(), m_jobs.end(), [](const Job& job) { return job.purpose == Purpose::Preload; }))
        return;
    for (const Target& neighbour : m_neighbours) {
        if (std::find(m_preloaded.begin(), m_preloaded.end(), neighbour.key) != m_preloaded.end()
            || decoding(neighbour.key) || !m_cache.find(neighbour.key).isNull())
            continue;
        m_preloaded.push_back(neighbour.key);
        start(neighbour, Purpose::Preload);
        return;
    }
}

void PictureLoader::start(const Target& target, Purpose purpose)
{
    Job job;
    job.id = ++m_lastJob;
    job.target = target;
    job.purpose = purpose;
    job.request = m_request;
    job.running.start();
    m_jobs.push_back(job);

    auto decode = [this, id = job.id, target, purpose, decoder = m_decoder] {
        // The file's identity before its decoding: a file changed meanwhile
        // no longer matches it, so its picture is never taken for the new
        // content.
        const std::optional<FileIdentity> identity = FileIdentity::of(target.key.path);
        QImage picture;
        if (identity) {
            picture = decoder(target.key.path, target.key.screen, target.isjpeg, purpose);
            picture.setDevicePixelRatio(target.key.ratio);
        }
        Mailbox& box = mailbox();
        std::lock_guard lock(box.mutex);
        if (box.open) {
            QMetaObject::invokeMethod(
                this, [this, id, identity, picture] { finished(id, identity, picture); }, Qt::QueuedConnection);
        }
    };
    try {
        std::thread(std::move(decode)).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the picture cannot be decoded now.
        QMetaObject::invokeMethod(
            this, [this, id = job.id] { finished(id, std::nullopt, QImage()); }, Qt::QueuedConnection);
    }
}

void PictureLoader::finished(quint64 id, const std::optional<FileIdentity>& identity, const QImage& picture)
{
    const auto it = std::find_if(m_jobs.begin(), m_jobs.end(), [&](const Job& job) { return job.id == id; });
    if (it == m_jobs.end())
        return;
    const Job job = *it;
    m_jobs.erase(it);
    const PictureCache::Key& key = job.target.key;

    if (!picture.isNull() && identity) {
        const std::vector<PictureCache::Key> keys = neighbourhood();
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            m_cache.insert(key, *identity, picture);
    }
    if (!m_wanted || !(m_wanted->key == key)) {
        pump();
        return;
    }
    // A decode begun before the user came to this picture (a preload) counts
    // only while its file is unchanged; otherwise the file is decoded again.
    if (!picture.isNull() && job.request != m_request && FileIdentity::of(key.path) != identity) {
        m_cache.remove(key);
        pump();
        return;
    }
    const Target target = *m_wanted;
    m_wanted.reset();
    if (picture.isNull()) {
        pump();
        Q_EMIT failed(target);
        return;
    }
    m_shown = target;
    pump();
    Q_EMIT ready(target, picture);
}
