/*
 * Builds recipes from the command line's steps or from a file's bytes. Reading looks at the first
 * eight bytes to tell a PNG, whose embedded text is taken out, from plain text; both then go
 * through the same parser. Failures to read or parse come back as a message in place of the
 * recipe.
 */
#include "tools/recipe_input.h"

#include "platform/picture.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <cstring>

namespace render {

figures::Recipe recipeOf(const Options& options)
{
    figures::Recipe recipe;
    // The canvas step comes first, so that the drawing steps after it have a canvas of the
    // requested size.
    recipe.addCanvas(options.width, options.height);
    for (Step step : options.steps) {
        switch (step) {
        case Step::live: recipe.addLive(options.values); break;
        case Step::normal: recipe.addSweep(figures::SweepVariant::normal, options.values); break;
        case Step::reflection:
            recipe.addSweep(figures::SweepVariant::reflection, options.values);
            break;
        case Step::view3: recipe.addSweep(figures::SweepVariant::view3, options.values); break;
        case Step::view4: recipe.addSweep(figures::SweepVariant::view4, options.values); break;
        case Step::clear: recipe.addClear(); break;
        }
    }
    return recipe;
}

// The given canvas leads and the recipe's own canvas steps are dropped: canvas 100x100, live,
// canvas 200x50, clear becomes canvas 640x480, live, clear when called with 640 and 480.
figures::Recipe onOneCanvas(const figures::Recipe& recipe, std::int32_t width, std::int32_t height)
{
    figures::Recipe out;
    out.addCanvas(width, height);
    for (const figures::RecipeStep& step : recipe.steps())
        if (step.kind != figures::StepKind::canvas)
            out.add(step);
    return out;
}

namespace {

// Up to size bytes, fewer only at the end of the file.
qint64 readUpTo(QFile& file, char* out, qint64 size)
{
    qint64 done = 0;
    // One read may return less than asked, as from a pipe, so reading goes on until the size is
    // reached.
    while (done < size) {
        const qint64 got = file.read(out + done, size - done);
        // Zero is the end and a negative count an error; both stop here, and the caller tells them
        // apart through file.error().
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

}  // namespace

std::variant<figures::Recipe, std::string> readRecipe(const std::string& path)
{
    const std::string name = path == "-" ? "standard input" : path;
    QFile file;
    const bool opened = path == "-"
                            ? file.open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered)
                            : (file.setFileName(QFile::decodeName(QByteArray::fromStdString(path))),
                               file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    if (!opened)
        return "cannot read " + name + ": " + file.errorString().toStdString();

    constexpr qint64 kSignature = 8;
    QByteArray text(kSignature, Qt::Uninitialized);
    // Cut to what was really read: a file of 3 bytes leaves 3, which cannot equal the signature
    // and so counts as text.
    text.resize(readUpTo(file, text.data(), kSignature));
    if (text == QByteArray(platform::kPngSignature, kSignature)) {
        // The signature is already consumed, so the PNG is read on from its ninth byte; nothing
        // seeks back, which standard input may not allow.
        const platform::PngRecipe png =
            platform::readPngRecipe(file, qsizetype(figures::Recipe::kMaxBytes));
        if (png.status == platform::PngRecipe::Status::error)
            return name + ": " + png.error.toStdString();
        if (png.status == platform::PngRecipe::Status::none)
            return name + ": the PNG carries no recipe";
        text = png.text;
    } else {
        // One byte past the limit tells a text that is too long.
        const qint64 start = text.size();
        const qint64 most = qint64(figures::Recipe::kMaxBytes) + 1;
        text.resize(most);
        // The bytes read while looking for a signature are the start of the text and count towards
        // the limit: after 8 of them, at most kMaxBytes - 7 more are read.
        text.resize(start + readUpTo(file, text.data() + start, most - start));
    }
    // Checked before parsing, so that a text cut short by a read error is not taken for a complete
    // recipe.
    if (file.error() != QFileDevice::NoError)
        return "cannot read " + name + ": " + file.errorString().toStdString();
    auto parsed = figures::parseRecipe(std::string_view(text.constData(), text.size()));
    if (auto* error = std::get_if<figures::RecipeError>(&parsed))
        return name + ": " + error->text();
    return std::get<figures::Recipe>(std::move(parsed));
}

}  // namespace render
