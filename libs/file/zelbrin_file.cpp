// Placeholder until the field-access library is built.
