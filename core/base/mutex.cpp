/*
 * Forwards Enter, TryEnter and Leave to the platform mutex; the name and Init do nothing.
 */
#include "core/base/mutex.h"

Mutex::Mutex(const char*) {}

void Mutex::Enter() { handle.lock(); }

bool Mutex::TryEnter() { return handle.try_lock(); }

void Mutex::Leave() { handle.unlock(); }

void Mutex::Init() {}
