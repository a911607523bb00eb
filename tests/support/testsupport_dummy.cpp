// Keeps the library non-empty while helpers are added.
