#include "shell/desktop.h"

#include <QApplication>
#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <cstring>
#include <map>

#include <windows.h>

namespace {

const wchar_t* const IconName = L"IDI_ICON1";

// The sizes of the pictures in the executable's icon resource, as its
// directory lists them: read without decoding a picture.
QList<QSize> ResourceSizes()
{
    const HMODULE executable = ::GetModuleHandleW(nullptr);
    const HRSRC found = ::FindResourceW(executable, IconName, RT_GROUP_ICON);
    const HGLOBAL loaded = found != nullptr ? ::LoadResource(executable, found) : nullptr;
    const auto* data = loaded != nullptr ? static_cast<const unsigned char*>(::LockResource(loaded)) : nullptr;
    const DWORD length = found != nullptr ? ::SizeofResource(executable, found) : 0;
    // A header of three 16-bit words, the last the count, then an entry of
    // 14 bytes per picture whose first two bytes are its width and height
    // (0 for 256).
    constexpr DWORD HeaderBytes = 6;
    constexpr DWORD EntryBytes = 14;
    QList<QSize> sizes;
    if (data == nullptr || length < HeaderBytes) {
        return sizes;
    }
    WORD count = 0;
    std::memcpy(&count, data + 4, sizeof count);
    for (DWORD entry = 0; entry < count && HeaderBytes + (entry + 1) * EntryBytes <= length; ++entry) {
        const unsigned char* fields = data + HeaderBytes + entry * EntryBytes;
        const QSize size(fields[0] == 0 ? 256 : fields[0], fields[1] == 0 ? 256 : fields[1]);
        if (!sizes.contains(size)) {
            sizes.push_back(size);
        }
    }
    return sizes;
}

// The executable's icon, each picture read from the resource only when it
// is first asked for: Windows asks for two sizes per window, and reading
// all four at every start (the largest a compressed one) cost 6 ms of a
// 220 ms start under Wine. Which picture serves which size is chosen as Qt
// chooses among the pictures of an icon made of pixmaps, so that what is
// drawn is the same: the smallest one at least as large, scaled down to
// the size asked, or else the largest one as it is.
class TResourceIconEngine final : public QIconEngine {
public:
    TResourceIconEngine() : sizes_(ResourceSizes()) {}

    QList<QSize> availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/) override { return sizes_; }

    QSize actualSize(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override
    {
        return Fitted(Best(size), size);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State /*state*/) override
    {
        const QSize best = Best(size);
        if (best.isEmpty()) {
            return {};
        }
        QPixmap picture = Picture(best);
        const QSize fitted = Fitted(best, size);
        if (!picture.isNull() && picture.size() != fitted) {
            picture = picture.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        if (mode != QIcon::Normal && !picture.isNull()) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            picture = QApplication::style()->generatedIconPixmap(mode, picture, &option);
        }
        return picture;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QIconEngine* clone() const override { return new TResourceIconEngine(*this); }

private:
    static int Area(const QSize& size) { return size.width() * size.height(); }

    QSize Best(const QSize& size) const
    {
        QSize best;
        for (const QSize& candidate : sizes_) {
            const bool bothLarge = Area(candidate) >= Area(size) && Area(best) >= Area(size);
            if (best.isEmpty() || (bothLarge ? Area(candidate) < Area(best) : Area(candidate) > Area(best))) {
                best = candidate;
            }
        }
        return best;
    }

    static QSize Fitted(const QSize& picture, const QSize& size)
    {
        return picture.width() > size.width() || picture.height() > size.height()
            ? picture.scaled(size, Qt::KeepAspectRatio)
            : picture;
    }

    QPixmap Picture(const QSize& size)
    {
        const auto key = std::make_pair(size.width(), size.height());
        if (const auto kept = pictures_.find(key); kept != pictures_.end()) {
            return kept->second;
        }
        QPixmap picture;
        const auto icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), IconName, IMAGE_ICON,
                                                          size.width(), size.height(), LR_DEFAULTCOLOR));
        if (icon != nullptr) {
            picture = QPixmap::fromImage(QImage::fromHICON(icon));
            ::DestroyIcon(icon);
        }
        pictures_.emplace(key, picture);
        return picture;
    }

    QList<QSize> sizes_;
    std::map<std::pair<int, int>, QPixmap> pictures_;
};

}  // namespace

void shell::PrepareForDesktop()
{
    // Windows frames and places every window itself, as designed; Qt's
    // platform there is the only one.
}

void shell::UseDesktopIdentity()
{
    // Windows has no desktop entries: the identity is the executable's
    // own, its icon resource, which Explorer and the taskbar show. Windows
    // without an icon of their own, boxes included, take the application's:
    // the same pictures, as the executable carries them.
    QApplication::setWindowIcon(QIcon(new TResourceIconEngine));
}
