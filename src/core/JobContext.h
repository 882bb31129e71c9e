#pragma once

namespace sentinora {

class ActivityLog;
class Clock;
class Connection;
class Paths;
class Platform;
class Progress;
class RegionalFormats;
class Reporter;
class Yield;
struct Settings;

// What a job works with. The window's controller, the command-line tool and
// the tests each provide these; no job reaches for a widget or the real clock.
struct JobContext
{
    Connection& db;     // the main connection
    ActivityLog& log;   // the activity log
    Progress& gauge;    // the progress gauge of the long jobs
    const Clock& clock; // local date and time
    Yield& yield;       // lets the window breathe
    const RegionalFormats& formats;
    Reporter& reporter; // message boxes and the error report
    const Settings& settings;
    const Paths& paths;
    Platform& platform; // operating-system services
};

} // namespace sentinora
