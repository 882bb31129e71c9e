#pragma once

#include <QStringList>

namespace sentinora::test {

// Fills a database that has the shop schema with a synthetic shop from
// sentinora-shopgen, called with `arguments` (e.g. --products 200 --today
// 2025-05-09). Loads on a connection of its own, so the generator's
// transaction settings stay there.
void loadGeneratedShop(const QString& database, const QStringList& arguments);

} // namespace sentinora::test
