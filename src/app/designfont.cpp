#include "designfont.h"

#include <QStringList>

#include <array>

namespace bl4410 {

namespace {

struct FontSubstitute {
    const char* design;
    const char* first;
    const char* fallback;
};

constexpr std::array substitutes{
    FontSubstitute{"MS Sans Serif", "Liberation Sans", "DejaVu Sans"},
    FontSubstitute{"Consolas", "Liberation Mono", "DejaVu Sans Mono"},
};

} // namespace

QFont DesignFont(const QString& family, qreal points, bool bold)
{
    QFont font;
    font.setFamilies({family});
    for (const FontSubstitute& s : substitutes) {
        // Case is ignored, so "consolas" matches too; without a match the requested family set
        // above stays.
        if (family.compare(QLatin1String(s.design), Qt::CaseInsensitive) == 0)
            font.setFamilies({QString::fromLatin1(s.first), QString::fromLatin1(s.fallback)});
    }
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace bl4410
