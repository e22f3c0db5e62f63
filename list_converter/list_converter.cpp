// Placeholder until the list converter lands.
