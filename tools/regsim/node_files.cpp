// Loading and dumping a node's files: being written.
