#pragma once
// SIGINT (Ctrl+C), SIGTERM and SIGHUP. While a job runs, the first of them
// stops it as its Cancel button does: the job ends at its next safe point,
// says that it was stopped by the signal (and, after the format, that the
// target is now incomplete), cleans up and fails. Any further signal, or a
// signal while no job runs, ends the program at once, after a last line in
// the log and on the error output. The desktop program stays open after a
// stopped job, as after its Cancel button.

// Installs the handlers and starts their watcher thread. Call once, after the
// log and the language are set up.
void InstallStopSignals();
