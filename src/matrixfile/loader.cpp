// Matrix file loader (placeholder until the library lands).
