% The units the host runner starts with, defined through the data manager's unit rows:
% row 1 a fundamental unit (quantity, unit), row 3 a derived one (name, factor, definition).
dm_kqi(1, 'length', 'm');
dm_kqi(1, 'mass', 'kg');
dm_kqi(1, 'time', 's');
dm_kqi(3, 'N', 1, 'kg*m/s^2');
dm_kqi(3, 'J', 1, 'N*m');
dm_kqi(3, 'W', 1, 'J/s');
dm_kqi(3, 'Pa', 1, 'N/m^2');
dm_kqi(3, 'Hz', 1, '1/s');
dm_kqi(3, 'mm', 0.001, 'm');
dm_kqi(3, 'cm', 0.01, 'm');
dm_kqi(3, 'km', 1000, 'm');
dm_kqi(3, 'g', 0.001, 'kg');
dm_kqi(3, 'ms', 0.001, 's');
dm_kqi(3, 'min', 60, 's');
dm_kqi(3, 'h', 3600, 's');
