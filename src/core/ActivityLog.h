#pragma once

#include <QObject>
#include <QStringList>

namespace sentinora {

// The activity log every job writes to. It only grows: lines are appended and
// nothing clears it. The window, standard output and the command-line tool are
// views that subscribe to lineAppended().
class ActivityLog : public QObject
{
    Q_OBJECT
public:
    explicit ActivityLog(QObject* parent = nullptr);

    static QString firstLine();

    void append(const QString& line);
    const QStringList& lines() const { return m_lines; }

signals:
    void lineAppended(const QString& line);

private:
    QStringList m_lines;
};

} // namespace sentinora
