# Install rules: the filter, the host libraries, headers and package files.
