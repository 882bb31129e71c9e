#include "MessageBoxReporter.h"

#include "ReportText.h"

#include <QMessageBox>

namespace sentinora {

void MessageBoxReporter::warn(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Atenção"), reportText(text), QMessageBox::Ok);
    box.exec();
}

void MessageBoxReporter::error(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, m_errorCaption, reportText(text), QMessageBox::Ok);
    box.exec();
}

} // namespace sentinora
