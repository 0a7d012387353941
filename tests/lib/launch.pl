#!/usr/bin/env perl
# The process a test's tmux pane runs: it starts the program under test and
# keeps, in files named FILES.*, what the harness asks about the run:
#
#   FILES.stty.before  the terminal's settings (stty -g) before the program
#   FILES.pid          the program's process id (or that of its prefix)
#   FILES.stderr       what the program wrote to standard error
#   FILES.stty.after   the terminal's settings (stty -g) after it
#   FILES.modes        the terminal's modes after it (stty -a)
#   FILES.end          "STATUS SIGNAL" once it has ended (SIGNAL 0: none)
#
# With -s it then shows "STATUS=N" (N as a shell tells it: the exit status,
# or 128 + the signal).  It stays on the terminal afterwards, answering each
# typed line with "GOT:<line>", so that the terminal can be tried after the
# program, until the terminal goes away.
#
# It ignores the terminal's signals (Ctrl-C, Ctrl-\, a hangup) and SIGTERM,
# so that they end the program alone; the program gets them as they come.
# (It, not tmux, reaps the program: tmux loses track of a child that strace
# has been attached to, and scrolls a dead pane by one row.)
#
#   launch.pl [-s] FILES COMMAND [ARGUMENT...]
use strict;
use warnings;

my $show = 0;
if (@ARGV && $ARGV[0] eq '-s') {
    $show = 1;
    shift @ARGV;
}
my $files = shift @ARGV;
@ARGV or die "usage: launch.pl [-s] FILES COMMAND [ARGUMENT...]\n";

# Each file appears whole, under its name, or not at all.
sub keep {
    my ($name, $text) = @_;
    open(my $h, '>', "$files.$name.part") or die "$files.$name: $!";
    print $h $text;
    close($h) or die "$files.$name: $!";
    rename("$files.$name.part", "$files.$name") or die "$files.$name: $!";
}

my @held = qw(INT QUIT HUP TERM);
keep('stty.before', scalar qx{stty -g 2>&1});
$SIG{$_} = 'IGNORE' for @held;
my $pid = fork() // die "fork: $!";
if ($pid == 0) {
    $SIG{$_} = 'DEFAULT' for @held;
    open(STDERR, '>', "$files.stderr") or die "$files.stderr: $!";
    { exec { $ARGV[0] } @ARGV }
    print STDERR "launch.pl: cannot run $ARGV[0]: $!\n";
    exit 127;
}
keep('pid', "$pid\n");
waitpid($pid, 0);
my $wait = $?;
my ($status, $signal) = ($wait >> 8, $wait & 127);
keep('stty.after', scalar qx{stty -g 2>/dev/null});
keep('modes', scalar qx{stty -a 2>&1});
$| = 1;
print 'STATUS=', ($signal ? 128 + $signal : $status), "\n" if $show;
keep('end', "$status $signal\n");
while (my $line = <STDIN>) {
    chomp $line;
    print "GOT:$line\n";
}
