// Keeps the library non-empty until field access lands.
