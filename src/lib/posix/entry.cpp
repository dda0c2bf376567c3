// Placeholder entry; replaced by the lifecycle work.
