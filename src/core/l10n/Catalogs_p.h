#pragma once

#include <QStringView>
#include <span>

namespace kavrel::l10n {

// One row of a message catalogue: key text and message text. Rows live in static storage.
struct CatalogEntry
{
    QStringView key;
    QStringView text;
};

// Rows in catalogue order. Each catalogue has no key twice.
std::span<const CatalogEntry> zhCnCatalog();
std::span<const CatalogEntry> enUsCatalog();

} // namespace kavrel::l10n
