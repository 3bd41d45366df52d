// Shared dispatcher pieces.
