#pragma once
// SIGINT (Ctrl+C), SIGTERM and SIGHUP. While a job runs, the first of them
// stops it as its Cancel button does: the job ends at its next safe point,
// says that it was stopped by the signal (and, after the format, that the
// target is now incomplete), cleans up and fails. Any further signal, or a
// signal while no job runs, ends the program at once, after a last line in
// the log and on the error output; a signal within a quarter of a second of
// the one that stopped the jobs is taken for the same one (`timeout` sends
// its signal to the program and to its process group). The desktop program
// stays open after a stopped job, as after its Cancel button. A signal the
// program was started with ignored (nohup, a background job of a script)
// stays ignored.

// Installs the handlers and starts their watcher thread. Call once, after the
// log and the language are set up.
void InstallStopSignals();

// Once the unattended job has ended, a signal that ends the program leaves
// with the job's exit code (`code`: 0 or 1) rather than by the signal: what
// the job came to is known and logged. -1 (the start) ends by the signal.
void SetStopExitCode(int code);
