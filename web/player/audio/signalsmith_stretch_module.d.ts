// The package ships no types; it is only imported for the processor class it registers.
declare module 'signalsmith-stretch';
