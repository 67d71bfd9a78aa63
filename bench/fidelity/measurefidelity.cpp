// How many pictures made by other programs Lumigrid shows as a reference
// decoder shows them. For every file of a manifest written by
// make-references.py it asks the decoder helpers, as the scan and the viewer
// do, for the thumbnail and for the viewer picture on a 1920 x 1080 screen,
// and compares each with the reference picture put through the program's own
// geometry (drawThumbnail, fitPicture), so that only the decoding differs.
//
//   measure-fidelity MANIFEST [--threshold DB] [--screen WxH] [--shots DIR]
//   measure-fidelity MANIFEST --export LIST --to DIR [--screen WxH]
//
// One line per file, then a table per format. --shots writes, for every file
// not shown like its reference, ours beside the reference (thumbnails, and
// the viewer pictures reduced to 400 pixels wide) for a look.

#include "catalogue/typefilter.h"
#include "decoder/decoderpool.h"
#include "formats/picturefit.h"
#include "formats/thumbnailgeometry.h"
#include "likeness.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace {

// One manifest line, in column order; file is the picture to measure and format names the group
// whose tally it goes to.
struct Case {
    QString file;
    QString reference; // "-": no reference decoder reads the file
    QString alternative; // the second reference, "-" when there is none
    QString format;
    QString agreement; // PSNR between the two references, or "-"
};

// Like and Wrong are set only after a picture was got; None is a missing picture, Crash a failed
// decode, and NotTried stays for files the type filter doesn't take.
enum class Shown { Like, Wrong, None, Crash, NotTried };

// The outcome of one picture against its references; a psnrOther of 0 is printed as not measured.
struct Comparison {
    Shown shown = Shown::NotTried;
    double psnr = 0; // against the reference, when both have the same size
    double psnrOther = 0; // against the alternative reference
    bool sizeDiffers = false;
};

struct Measure {
    bool collected = false; // the type filter takes the name
    Comparison thumbnail;
    Comparison viewer;
    QString sizeText; // the size the grid gives
    QString referenceSize;
    // True when the thumbnail came back as a picture but the viewer picture did not, whatever the
    // comparisons found.
    bool gridWithoutViewer = false;
};

constexpr double infinite = std::numeric_limits<double>::infinity();

using namespace Likeness;

QImage readReference(const QString& path)
{
    // "-" in the manifest gives a null image, which the callers treat as having no reference.
    if (path == QLatin1String("-"))
        return {};
    QImageReader reader(path);
    // Orientation metadata is not applied, so the reference is compared as stored.
    reader.setAutoTransform(false);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

// The program reduces a picture for its thumbnail either with Qt's smooth
// scaling or, while reading (PNG, TIFF, Photoshop, large JPEG), with a mean
// over boxes of whole source pixels down to the size that still covers the
// thumbnail square, then draws that into the thumbnail. The reference goes
// both ways and the closer one is compared: of a detailed picture the two
// resamplings alone differ by up to about 8 dB.
QImage boxReduced(const QImage& picture)
{
    const double width = picture.width();
    const double height = picture.height();
    // The larger of the two ratios is used, so the shorter side lands on thumbnailSide and the
    // longer one covers more; a picture whose shorter side is no longer than thumbnailSide is
    // returned as is.
    const double scale = std::min(1.0, std::max(thumbnailSide / width, thumbnailSide / height));
    if (scale >= 1.0)
        return picture;
    // ceil and the floor of 1 keep each side at least 1 pixel and never short of the scaled size.
    const int tw = std::max(1, int(std::ceil(width * scale)));
    const int th = std::max(1, int(std::ceil(height * scale)));
    QImage reduced(tw, th, QImage::Format_RGB32);
    for (int y = 0; y < th; ++y) {
        // Integer division splits the source rows into consecutive boxes that cover every row
        // once: 3000 rows to 300 give rows 10y to 10y + 9. qint64 keeps y times the height from
        // overflowing.
        const int top = int(qint64(y) * picture.height() / th);
        const int bottom = int(qint64(y + 1) * picture.height() / th);
        auto* out = reinterpret_cast<QRgb*>(reduced.scanLine(y));
        for (int x = 0; x < tw; ++x) {
            const int left = int(qint64(x) * picture.width() / tw);
            const int right = int(qint64(x + 1) * picture.width() / tw);
            quint64 r = 0, g = 0, b = 0;
            for (int sy = top; sy < bottom; ++sy) {
                const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(sy));
                for (int sx = left; sx < right; ++sx) {
                    r += qRed(in[sx]);
                    g += qGreen(in[sx]);
                    b += qBlue(in[sx]);
                }
            }
            // n is the pixel count of the box, at least 1 so an empty box can't divide by zero;
            // adding n / 2 rounds the mean to the nearest value. Alpha is not read.
            const quint64 n = std::max<quint64>(1, quint64(bottom - top) * quint64(right - left));
            out[x] = qRgb(int((r + n / 2) / n), int((g + n / 2) / n), int((b + n / 2) / n));
        }
    }
    return reduced;
}

// The reference thumbnails, smooth first.
std::vector<QImage> referenceThumbnails(const QImage& reference)
{
    // Without a reference there is nothing to compare, and compare() then leaves the result alone.
    if (reference.isNull())
        return {};
    return { drawThumbnail(reference, reference.size(), true),
        drawThumbnail(boxReduced(reference), reference.size(), true) };
}

double bestLikeness(const QImage& ours, const std::vector<QImage>& references, const QRect& area)
{
    // -1 is returned for an empty list; otherwise the best score among the references.
    double best = -1;
    for (const QImage& reference : references)
        best = std::max(best, likeness(ours, reference, area));
    return best;
}

QImage referenceViewer(const QImage& reference, QSize screen)
{
    const PictureFit fit = fitPicture(screen, reference.size());
    // The reference is scaled smoothly to exactly the size fitPicture gives, and kept as is when
    // fitPicture says no fitting is needed.
    return fit.fitted ? reference.scaled(fit.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : reference;
}

Shown fromOutcome(DecoderPool::Outcome outcome)
{
    switch (outcome) {
    // A picture counts as like only provisionally: compare() can still turn it into Wrong.
    case DecoderPool::Outcome::Picture:
        return Shown::Like;
    case DecoderPool::Outcome::Failed:
        return Shown::Crash;
    case DecoderPool::Outcome::NoPicture:
    // No picture given and a pool that can't serve both count as none.
    case DecoderPool::Outcome::Unavailable:
        break;
    }
    return Shown::None;
}

// Shown like a reference when it is like either of them: where the two
// references disagree, a file shown as one of them shows it is a question of
// which decoder is right, not a fault of ours alone.
void compare(Comparison& comparison, const QImage& ours, const std::vector<QImage>& references,
    const std::vector<QImage>& others, const QRect& area, double threshold)
{
    // Only a picture that was got is compared, and only when a reference is set; its size is
    // checked against the first of each list, the smooth reduction.
    if (comparison.shown != Shown::Like || references.empty())
        return;
    const bool sameSize = ours.size() == references.front().size();
    const bool sameAsOther = !others.empty() && ours.size() == others.front().size();
    comparison.sizeDiffers = !sameSize;
    // best stays minus infinity when ours matches neither reference's size, so the picture becomes
    // Wrong whatever the threshold.
    double best = -infinite;
    if (sameSize) {
        comparison.psnr = bestLikeness(ours, references, area);
        best = comparison.psnr;
    }
    if (sameAsOther) {
        comparison.psnrOther = bestLikeness(ours, others, area);
        best = std::max(best, comparison.psnrOther);
    }
    // A score equal to the threshold passes, which is the "at or above" of the option's help text.
    if (best < threshold)
        comparison.shown = Shown::Wrong;
}

struct Options {
    double threshold = 30;
    QSize screen { 1920, 1080 };
    QString shots;
};

void saveShot(const QString& folder, const QString& name, const QImage& ours, const QImage& reference)
{
    // The 4 is the gap between the two pictures; with both empty the width is 4 and nothing is
    // written. The magenta fill shows in the gap and under the shorter picture.
    const int width = ours.width() + reference.width() + 4;
    const int height = std::max(ours.height(), reference.height());
    if (width <= 4 || height <= 0)
        return;
    QImage shot(width, height, QImage::Format_RGB32);
    shot.fill(QColor(255, 0, 255));
    QPainter painter(&shot);
    painter.drawImage(0, 0, ours);
    painter.drawImage(ours.width() + 4, 0, reference);
    painter.end();
    shot.save(folder + QLatin1Char('/') + name);
}

QImage reducedForShot(const QImage& picture)
{
    // Only pictures wider than 400 pixels are scaled, keeping their aspect ratio.
    return picture.width() > 400 ? picture.scaledToWidth(400, Qt::SmoothTransformation) : picture;
}

Measure measure(DecoderPool& pool, const Case& item, const Options& options)
{
    Measure result;
    bool isjpeg = false;
    const TypeSettings everyType { true, true, true, true, true, false };
    // typeFilter decides from the file name alone and sets isjpeg; a file it refuses leaves both
    // comparisons at NotTried.
    result.collected = typeFilter(QFileInfo(item.file).fileName(), everyType, isjpeg);
    if (!result.collected)
        return result;
    const QByteArray path = QFile::encodeName(item.file);

    // Both references are read once here and used for the thumbnail and the viewer.
    const QImage reference = readReference(item.reference);
    const QImage other = readReference(item.alternative);
    if (!reference.isNull())
        result.referenceSize = QStringLiteral("%1 x %2").arg(reference.width()).arg(reference.height());

    const DecoderPool::Result thumbnail = pool.thumbnail({ path, isjpeg, true });
    result.thumbnail.shown = fromOutcome(thumbnail.outcome);
    result.sizeText = thumbnail.sizeText;
    const QImage ourThumbnail = onBlack(thumbnail.picture);
    // Made even without a reference, in which case the list is empty.
    const std::vector<QImage> referenceThumbnail = referenceThumbnails(reference);
    if (!reference.isNull()) {
        compare(result.thumbnail, ourThumbnail, referenceThumbnail, referenceThumbnails(other),
            thumbnailPlacement(reference.size(), true), options.threshold);
        // A picture turned the wrong way or cut short can still look alike
        // in a square thumbnail; its size gives it away.
        const QString otherSize = QStringLiteral("%1 x %2").arg(other.width()).arg(other.height());
        // The size check needs sizeText to be written exactly as referenceSize is, "W x H" with
        // spaces, for a like thumbnail to stay like.
        if (result.thumbnail.shown == Shown::Like && result.sizeText != result.referenceSize
            && (other.isNull() || result.sizeText != otherSize)) {
            result.thumbnail.shown = Shown::Wrong;
            result.thumbnail.sizeDiffers = true;
        }
    }

    const DecoderPool::Result viewer = pool.viewerPicture({ path, options.screen, isjpeg });
    result.viewer.shown = fromOutcome(viewer.outcome);
    // A missing picture stays null instead of being passed to onBlack.
    const QImage ourViewer = viewer.picture.isNull() ? QImage() : onBlack(viewer.picture);
    QImage fittedReference;
    if (!reference.isNull()) {
        fittedReference = referenceViewer(reference, options.screen);
        const QImage fittedOther = other.isNull() ? QImage() : referenceViewer(other, options.screen);
        // The viewer picture has a single reference per decoder, with no box variant, and is
        // compared over the whole fitted reference.
        compare(result.viewer, ourViewer, { fittedReference },
            fittedOther.isNull() ? std::vector<QImage>() : std::vector<QImage> { fittedOther }, fittedReference.rect(),
            options.threshold);
    }
    // Taken from the raw outcomes, so a viewer picture that came back but was judged Wrong doesn't
    // count here.
    result.gridWithoutViewer
        = thumbnail.outcome == DecoderPool::Outcome::Picture && viewer.outcome != DecoderPool::Outcome::Picture;

    if (!options.shots.isEmpty() && !reference.isNull()) {
        // The parent folder's name goes in front, so same-named files in different folders get
        // different shots.
        const QString base = QFileInfo(item.file).dir().dirName() + QLatin1Char('_') + QFileInfo(item.file).fileName();
        if (result.thumbnail.shown != Shown::Like)
            saveShot(options.shots, base + QStringLiteral(".thumb.png"), ourThumbnail, referenceThumbnail.front());
        if (result.viewer.shown != Shown::Like)
            saveShot(options.shots, base + QStringLiteral(".viewer.png"), reducedForShot(ourViewer),
                reducedForShot(fittedReference));
    }
    return result;
}

const char* word(Shown shown)
{
    switch (shown) {
    case Shown::Like:
        return "like";
    case Shown::Wrong:
        return "wrong";
    case Shown::None:
        return "none";
    case Shown::Crash:
        return "crash";
    case Shown::NotTried:
        break;
    }
    return "-";
}

QString decibels(const Comparison& comparison)
{
    // Only pictures actually compared get a number; a size mismatch prints "size" even when the
    // alternative reference matched.
    if (comparison.shown != Shown::Like && comparison.shown != Shown::Wrong)
        return QStringLiteral("-");
    if (comparison.sizeDiffers)
        return QStringLiteral("size");
    if (std::isinf(comparison.psnr))
        return QStringLiteral("inf");
    return QString::number(comparison.psnr, 'f', 1);
}

QString otherDecibels(const Comparison& comparison)
{
    // 0 means no alternative comparison was made.
    if (comparison.psnrOther == 0)
        return QStringLiteral("-");
    return std::isinf(comparison.psnrOther) ? QStringLiteral("inf") : QString::number(comparison.psnrOther, 'f', 1);
}

std::vector<Case> readManifest(const QString& path)
{
    std::vector<Case> cases;
    QFile file(path);
    // A manifest that can't be opened gives an empty list, which main reports as having no files.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return cases;
    QTextStream in(&file);
    in.readLine(); // the column names
    while (!in.atEnd()) {
        const QStringList columns = in.readLine().split(QLatin1Char('\t'));
        // Lines with fewer than five tab-separated columns are skipped; extra columns are ignored.
        if (columns.size() < 5)
            continue;
        cases.push_back({ columns[0], columns[1], columns[2], columns[3], columns[4] });
    }
    return cases;
}

struct Tally {
    // Counts per format; a file adds to files once and then to each other field it qualifies for.
    int files = 0, uncollected = 0, noReference = 0, entryWithoutReference = 0;
    int referenced = 0, thumbnailLike = 0, viewerLike = 0, bothLike = 0;
    int noEntry = 0, noViewer = 0, wrongThumbnail = 0, wrongViewer = 0, crashes = 0, disagreements = 0;
    int ambiguous = 0, ambiguousFailing = 0;
};

bool isAmbiguous(const Case& item, double threshold)
{
    // Without an alternative reference there is no disagreement to judge.
    if (item.alternative == QLatin1String("-"))
        return false;
    if (item.agreement == QLatin1String("inf"))
        return false;
    bool ok = false;
    const double value = item.agreement.toDouble(&ok);
    // An agreement that isn't a number or falls below the threshold counts: with threshold 30,
    // "25.3" is ambiguous, and so is "-".
    return !ok || value < threshold;
}

void add(Tally& tally, const Case& item, const Measure& m, double threshold)
{
    ++tally.files;
    if (!m.collected) {
        ++tally.uncollected;
        return;
    }
    // Without a reference compare() never ran, so a thumbnail outcome of Picture is still Like and
    // counts as an entry made anyway.
    if (item.reference == QLatin1String("-")) {
        ++tally.noReference;
        if (m.thumbnail.shown == Shown::Like)
            ++tally.entryWithoutReference;
        if (m.thumbnail.shown == Shown::Crash || m.viewer.shown == Shown::Crash)
            ++tally.crashes;
        return;
    }
    ++tally.referenced;
    const bool thumbnailLike = m.thumbnail.shown == Shown::Like;
    const bool viewerLike = m.viewer.shown == Shown::Like;
    // Booleans add as 0 or 1.
    tally.thumbnailLike += thumbnailLike;
    tally.viewerLike += viewerLike;
    tally.bothLike += thumbnailLike && viewerLike;
    tally.noEntry += m.thumbnail.shown == Shown::None;
    tally.noViewer += m.viewer.shown == Shown::None;
    tally.wrongThumbnail += m.thumbnail.shown == Shown::Wrong;
    tally.wrongViewer += m.viewer.shown == Shown::Wrong;
    // A file counts once even when both its pictures crashed.
    tally.crashes += m.thumbnail.shown == Shown::Crash || m.viewer.shown == Shown::Crash;
    tally.disagreements += m.gridWithoutViewer;
    if (isAmbiguous(item, threshold)) {
        ++tally.ambiguous;
        // Counts the ambiguous files not shown like their reference in both pictures.
        tally.ambiguousFailing += !(thumbnailLike && viewerLike);
    }
}

// Writes a small corpus to commit: each file named in the list (a path under
// the corpus, then "pillow" where Pillow's reference is the right one) copied
// to folder with its references as the program's own geometry makes them:
// name.thumbnail.png and name.thumbnail-box.png (the smooth and the box-mean
// reduction drawn into the thumbnail) and name.viewer.png (fitted to screen).
// Each carries the reference's full size as the PNG text "FullSize".
int exportCorpus(const std::vector<Case>& cases, const QString& listPath, const QString& folder, QSize screen)
{
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(listPath));
        return 1;
    }
    int failures = 0;
    QTextStream in(&list);
    while (!in.atEnd()) {
        // Words are separated by runs of spaces; blank lines and lines starting with # are
        // skipped.
        const QStringList words = in.readLine().simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty() || words.front().startsWith(QLatin1Char('#')))
            continue;
        const QString& relative = words.front();
        const bool pillow = words.contains(QLatin1String("pillow"));
        const auto item = std::find_if(
            cases.begin(), cases.end(), [&](const Case& c) { return c.file.endsWith(QLatin1Char('/') + relative); });
        // With "pillow" the alternative reference is exported instead of the first.
        const QImage reference
            = item == cases.end() ? QImage() : readReference(pillow ? item->alternative : item->reference);
        // A missing case or an unreadable reference counts as a failure; the remaining lines are
        // still written.
        if (reference.isNull()) {
            std::fprintf(stderr, "no reference for %s\n", qPrintable(relative));
            ++failures;
            continue;
        }
        const QString target = folder + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(target).path());
        // The old file is removed first, since QFile::copy doesn't overwrite an existing target.
        QFile::remove(target);
        QFile::copy(item->file, target);
        const QString fullSize = QStringLiteral("%1x%2").arg(reference.width()).arg(reference.height());
        const std::vector<QImage> thumbnails = referenceThumbnails(reference);
        const QString names[] = { QStringLiteral(".thumbnail.png"), QStringLiteral(".thumbnail-box.png") };
        // thumbnails holds two images here, matching the two names.
        for (size_t i = 0; i < thumbnails.size(); ++i) {
            QImage thumbnail = thumbnails[i];
            thumbnail.setText(QStringLiteral("FullSize"), fullSize);
            thumbnail.save(target + names[i]);
        }
        QImage viewer = referenceViewer(reference, screen);
        viewer.setText(QStringLiteral("FullSize"), fullSize);
        viewer.save(target + QStringLiteral(".viewer.png"));
    }
    // Any failure makes the return 1.
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("manifest"), QStringLiteral("manifest.tsv from make-references.py"));
    const QCommandLineOption thresholdOption(QStringLiteral("threshold"),
        QStringLiteral("PSNR in dB at or above which a picture counts as shown like its reference"),
        QStringLiteral("dB"), QStringLiteral("30"));
    const QCommandLineOption screenOption(QStringLiteral("screen"), QStringLiteral("viewer screen size"),
        QStringLiteral("WxH"), QStringLiteral("1920x1080"));
    const QCommandLineOption shotsOption(QStringLiteral("shots"),
        QStringLiteral("folder for side-by-side pictures of the files not shown like their reference"),
        QStringLiteral("folder"));
    const QCommandLineOption exportOption(QStringLiteral("export"),
        QStringLiteral("write the files named in this list, with their references, to --to instead of measuring"),
        QStringLiteral("list"));
    const QCommandLineOption toOption(
        QStringLiteral("to"), QStringLiteral("folder for --export"), QStringLiteral("folder"));
    parser.addOptions({ thresholdOption, screenOption, shotsOption, exportOption, toOption });
    parser.addHelpOption();
    parser.process(application);
    // showHelp prints the help and ends the program with status 2.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    Options options;
    // A value that isn't a number reads as 0.
    options.threshold = parser.value(thresholdOption).toDouble();
    const QStringList screen = parser.value(screenOption).split(QLatin1Char('x'));
    // A screen not written as two numbers around an x keeps the default 1920 x 1080.
    if (screen.size() == 2)
        options.screen = QSize(screen[0].toInt(), screen[1].toInt());
    options.shots = parser.value(shotsOption);
    if (!options.shots.isEmpty())
        QDir().mkpath(options.shots);

    const std::vector<Case> cases = readManifest(parser.positionalArguments().constFirst());
    if (cases.empty()) {
        std::fprintf(stderr, "no files in %s\n", qPrintable(parser.positionalArguments().constFirst()));
        return 1;
    }
    // Export runs before the pool is made, so it starts no decoder helpers.
    if (parser.isSet(exportOption))
        return exportCorpus(cases, parser.value(exportOption), parser.value(toOption), options.screen);

    DecoderPool pool;
    std::vector<Measure> measures(cases.size());
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> workers;
    // pool.fullLoad() workers each take the next index from the atomic counter until the cases run
    // out, so every case is measured once; each worker writes only its own slot of measures, which
    // needs no lock.
    for (int i = 0; i < pool.fullLoad(); ++i)
        workers.emplace_back([&] {
            for (size_t index = next++; index < cases.size(); index = next++)
                measures[index] = measure(pool, cases[index], options);
        });
    for (std::thread& worker : workers)
        worker.join();

    // Printing follows the manifest order, not the order in which the workers finished.
    std::printf("# format\tthumbnail\tdB\tother-dB\tviewer\tdB\tother-dB\tgrid-size\treference-size\t"
                "references-agree-dB\tfile\n");
    std::map<QString, Tally> tallies;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& item = cases[i];
        const Measure& m = measures[i];
        // Each file goes into its format's tally and into the "all" tally.
        add(tallies[item.format], item, m, options.threshold);
        add(tallies[QStringLiteral("all")], item, m, options.threshold);
        if (!m.collected) {
            std::printf(
                "%s\tnot-collected\t-\t-\t-\t-\t-\t-\t-\t-\t%s\n", qPrintable(item.format), qPrintable(item.file));
            continue;
        }
        // Files without a reference get an extra last column saying so.
        const QString reference = item.reference == QLatin1String("-") ? QStringLiteral("no-reference") : QString();
        std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s%s\n", qPrintable(item.format), word(m.thumbnail.shown),
            qPrintable(decibels(m.thumbnail)), qPrintable(otherDecibels(m.thumbnail)), word(m.viewer.shown),
            qPrintable(decibels(m.viewer)), qPrintable(otherDecibels(m.viewer)),
            qPrintable(m.sizeText.isEmpty() ? QStringLiteral("-") : QString(m.sizeText).remove(QLatin1Char(' '))),
            qPrintable(
                m.referenceSize.isEmpty() ? QStringLiteral("-") : QString(m.referenceSize).remove(QLatin1Char(' '))),
            qPrintable(item.agreement), qPrintable(item.file),
            qPrintable(reference.isEmpty() ? QString() : QStringLiteral("\t") + reference));
    }

    // The helper count is worked out as fullLoad divided by requestsPerHelper.
    std::printf("\nthreshold %.1f dB, viewer screen %d x %d, %d helpers%s\n\n", options.threshold,
        options.screen.width(), options.screen.height(), pool.fullLoad() / DecoderPool::requestsPerHelper,
        pool.sandboxed() ? " (sandboxed)" : "");
    std::printf("| format | files | not collected | no reference (entry anyway) | with reference | shown like it "
                "| thumbnail like | viewer like | no entry | no viewer picture | wrong thumbnail | wrong viewer "
                "| crashes | entry without viewer | references disagree (of them failing) |\n");
    std::printf(
        "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n");
    // std::map keeps the formats in sorted order; "all" is skipped here and printed last as the
    // total row.
    for (const auto& [format, t] : tallies) {
        if (format == QLatin1String("all"))
            continue;
        std::printf("| %s | %d | %d | %d (%d) | %d | %d | %d | %d | %d | %d | %d | %d | %d | %d | %d (%d) |\n",
            qPrintable(format), t.files, t.uncollected, t.noReference, t.entryWithoutReference, t.referenced,
            t.bothLike, t.thumbnailLike, t.viewerLike, t.noEntry, t.noViewer, t.wrongThumbnail, t.wrongViewer,
            t.crashes, t.disagreements, t.ambiguous, t.ambiguousFailing);
    }
    const Tally& t = tallies[QStringLiteral("all")];
    std::printf("| **all** | %d | %d | %d (%d) | %d | %d | %d | %d | %d | %d | %d | %d | %d | %d | %d (%d) |\n",
        t.files, t.uncollected, t.noReference, t.entryWithoutReference, t.referenced, t.bothLike, t.thumbnailLike,
        t.viewerLike, t.noEntry, t.noViewer, t.wrongThumbnail, t.wrongViewer, t.crashes, t.disagreements, t.ambiguous,
        t.ambiguousFailing);
    return 0;
}
