// The scheduler is implemented here.
