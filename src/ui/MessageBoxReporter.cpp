/*
 * Shows warnings as modal boxes and errors as modeless ones, logging every error and keeping at
 * most one open box per shown text.
 */
#include "MessageBoxReporter.h"

#include "ReportText.h"
#include "core/ActivityLog.h"

#include <QMessageBox>

namespace sentinora {

void MessageBoxReporter::warn(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Atenção"), reportText(text), QMessageBox::Ok);
    box.exec();
}

void MessageBoxReporter::error(const QString& text)
{
    m_log.append(text);
    const QString shown = reportText(text);
    if (m_open.contains(shown))
        return;
    // The key is the text after reportText(), and it is removed when the box finishes, so the same
    // error can open a box again after OK.
    m_open.insert(shown);
    auto* box = new QMessageBox(QMessageBox::Critical, m_errorCaption, shown, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QDialog::finished, box, [this, shown] { m_open.remove(shown); });
    box->show();
}

} // namespace sentinora
