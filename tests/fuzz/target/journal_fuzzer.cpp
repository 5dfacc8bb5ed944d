// libFuzzer's entry: any bytes go to the reader of the session's journal, which must give a
// session whose current state is among its states, whose picture keeps the pixel limit and
// whose recipes hold the steps their states name; or a reason, and no session.

#include "window/journal_format.h"

#include <QByteArrayView>

#include <cstdint>
#include <cstdlib>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::int64_t kMaxPixels = 1 << 20;
    const auto read = journal::readJournal(
        QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), kMaxPixels);
    const auto* session = std::get_if<journal::Session>(&read);
    if (!session)
        return 0;
    if (session->steps.empty() || session->index >= session->steps.size()
        || std::int64_t(session->picture.width()) * session->picture.height() > kMaxPixels)
        std::abort();
    for (const CanvasHistory::Step& step : session->steps)
        if (step.recipe.recipe && step.recipe.steps > step.recipe.recipe->steps().size())
            std::abort();
    return 0;
}
