// Renders the program's icon for the hicolor icon theme: the picture the
// program carries, as it is and enlarged by whole factors without smoothing,
// so that its pixels stay sharp at every size.
//
// usage: render_icons ICON SIZE OUTPUT.png [SIZE OUTPUT.png]...

#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 4 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: %s ICON SIZE OUTPUT.png [SIZE OUTPUT.png]...\n", argv[0]);
        return 2;
    }
    const QImage icon(QString::fromLocal8Bit(argv[1]));
    if (icon.isNull() || icon.width() != icon.height()) {
        std::fprintf(stderr, "%s: not a square picture\n", argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; i += 2) {
        bool isNumber = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&isNumber);
        if (!isNumber || size <= 0 || size % icon.width() != 0) {
            std::fprintf(stderr, "%s: not a whole multiple of %d\n", argv[i], icon.width());
            return 2;
        }
        const QImage scaled =
            icon.convertToFormat(QImage::Format_ARGB32)
                .scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (!scaled.save(QString::fromLocal8Bit(argv[i + 1]), "PNG")) {
            std::fprintf(stderr, "%s: cannot write\n", argv[i + 1]);
            return 1;
        }
    }
    return 0;
}
