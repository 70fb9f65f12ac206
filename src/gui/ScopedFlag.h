#pragma once

// Sets a flag for exactly the lifetime of the object, however the scope ends:
// "a run (or a command) is under way".
class ScopedFlag {
public:
    explicit ScopedFlag(bool &flag) : _flag(flag) { _flag = true; }
    ~ScopedFlag() { _flag = false; }
    ScopedFlag(const ScopedFlag &) = delete;
    ScopedFlag &operator=(const ScopedFlag &) = delete;

private:
    bool &_flag;
};
