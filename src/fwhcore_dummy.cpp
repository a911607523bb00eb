// Keeps the library non-empty while folders are filled in.
