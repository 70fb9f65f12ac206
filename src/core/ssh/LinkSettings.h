#pragma once

// How a connection keeps its link alive and what it does when the link goes.
struct LinkSettings
{
    // How long a lost link is tried again, from the moment it is lost. Above
    // zero a script runs detached from the session, so that it survives the
    // loss; 0 runs it as a plain command that a lost link ends.
    int reconnect_seconds = 0;
    // A detached script's follower shows it is alive this often when the script
    // is silent; nothing heard for dead_after_seconds means the link is gone.
    int heartbeat_seconds = 15;
    int dead_after_seconds = 45;
    // An SSH message this often keeps idle NAT and firewall state alive.
    int ssh_keepalive_seconds = 30;
    // TCP keepalive on the connection: probes after this much idle time, this
    // often, this many before the system gives the connection up.
    int tcp_idle_seconds = 15;
    int tcp_interval_seconds = 5;
    int tcp_probes = 4;
};
