// Placeholder until the register-communications library is built.
