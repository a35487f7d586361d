#pragma once
// Log levels, shared by the engines (which send lines) and the log (which
// shows them). The log file does not record them; the view shows their words.
enum LogLevel {
    LOG_NOTICE = 0,
    LOG_WARNING = 1,
    LOG_ERROR = 2,
    LOG_CRITICAL = 3,
};
