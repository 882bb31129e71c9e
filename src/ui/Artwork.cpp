#include "Artwork.h"

// Resources of a static library are registered by hand; the function has to
// live outside any namespace.
static void loadSentinoraResources()
{
    Q_INIT_RESOURCE(sentinora);
}

namespace sentinora::artwork {

void load()
{
    static const bool loaded = (loadSentinoraResources(), true);
    (void)loaded;
}

QIcon programIcon()
{
    load();
    QIcon icon;
    for (const char16_t* size : {u"16", u"32", u"64"})
        icon.addFile(QStringLiteral(":/sentinora/sentinora-") + QString::fromUtf16(size) +
                     QStringLiteral(".png"));
    return icon;
}

} // namespace sentinora::artwork
