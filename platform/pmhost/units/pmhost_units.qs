function pmhost_units
% The units the host runner starts with, defined through the data manager's unit rows:
% row 1 a fundamental unit (quantity, unit), row 3 a derived one (name, factor or [factor
% offset], definition): a value x in the unit is factor*x + offset in its definition.
% A function, not a script: it runs inside whichever call first needs units, and its loop
% variables must not reach that caller's workspace.

% The SI base units.
dm_kqi(1, 'length', 'm');
dm_kqi(1, 'mass', 'kg');
dm_kqi(1, 'time', 's');
dm_kqi(1, 'current', 'A');
dm_kqi(1, 'temperature', 'K');
dm_kqi(1, 'amount', 'mol');
dm_kqi(1, 'luminous_intensity', 'cd');

% Plane and solid angle are dimensionless, as SI defines them: a torque is N*m whether or not
% it is written N*m/rad * rad, and J*der(w) with w in rad/s is commensurate with it.
dm_kqi(3, 'rad', 1, '1');
dm_kqi(3, 'sr', 1, 'rad^2');
dm_kqi(3, 'percent', 0.01, '1');

% The coherent derived units.
dm_kqi(3, 'g', 0.001, 'kg');
dm_kqi(3, 'Hz', 1, '1/s');
dm_kqi(3, 'N', 1, 'kg*m/s^2');
dm_kqi(3, 'Pa', 1, 'N/m^2');
dm_kqi(3, 'J', 1, 'N*m');
dm_kqi(3, 'W', 1, 'J/s');
dm_kqi(3, 'C', 1, 'A*s');
dm_kqi(3, 'V', 1, 'W/A');
dm_kqi(3, 'F', 1, 'C/V');
dm_kqi(3, 'Ohm', 1, 'V/A');
dm_kqi(3, 'S', 1, 'A/V');
dm_kqi(3, 'Wb', 1, 'V*s');
dm_kqi(3, 'T', 1, 'Wb/m^2');
dm_kqi(3, 'H', 1, 'Wb/A');
dm_kqi(3, 'lm', 1, 'cd*sr');
dm_kqi(3, 'lx', 1, 'lm/m^2');
dm_kqi(3, 'Gy', 1, 'J/kg');
dm_kqi(3, 'Sv', 1, 'J/kg');
dm_kqi(3, 'kat', 1, 'mol/s');

% Units in use beside SI. The calorie is the thermochemical one, the Btu that of the
% International Table; the electronvolt is exact since the elementary charge is.
dm_kqi(3, 'min', 60, 's');
dm_kqi(3, 'h', 3600, 's');
dm_kqi(3, 'd', 86400, 's');
dm_kqi(3, 'deg', pi / 180, 'rad');
dm_kqi(3, 'rev', 2 * pi, 'rad');
dm_kqi(3, 'rpm', 1, 'rev/min');
dm_kqi(3, 'degC', [1 273.15], 'K');
dm_kqi(3, 'degF', [5/9 459.67*5/9], 'K');
dm_kqi(3, 'l', 0.001, 'm^3');
dm_kqi(3, 'L', 0.001, 'm^3');
dm_kqi(3, 'bar', 1e5, 'Pa');
dm_kqi(3, 'atm', 101325, 'Pa');
dm_kqi(3, 'Wh', 3600, 'J');
dm_kqi(3, 'Ah', 3600, 'C');
dm_kqi(3, 'cal', 4.184, 'J');
dm_kqi(3, 'Btu', 1055.05585262, 'J');
dm_kqi(3, 'eV', 1.602176634e-19, 'J');

% The international inch and pound and what follows from them, each given in SI by its exact
% decimal factor.
dm_kqi(3, 'in', 0.0254, 'm');
dm_kqi(3, 'ft', 0.3048, 'm');
dm_kqi(3, 'yd', 0.9144, 'm');
dm_kqi(3, 'mi', 1609.344, 'm');
dm_kqi(3, 'lbm', 0.45359237, 'kg');
dm_kqi(3, 'oz', 0.028349523125, 'kg');
dm_kqi(3, 'lbf', 4.4482216152605, 'N');
dm_kqi(3, 'slug', 1, 'lbf*s^2/ft');
dm_kqi(3, 'psi', 1, 'lbf/in^2');

% The prefixes pico to giga on the units that take them, spelled as written ('kOhm', 'uF',
% 'mAh'); the gram takes all but kilo, the kilogram being a base unit.
prefixes = {'p', 1e-12; 'n', 1e-9; 'u', 1e-6; 'm', 1e-3; 'c', 1e-2; 'k', 1e3; 'M', 1e6; 'G', 1e9};
prefixed = {'m', 'g', 's', 'A', 'K', 'mol', 'cd', 'rad', 'sr', 'Hz', 'N', 'Pa', 'J', 'W', 'C', ...
            'V', 'F', 'Ohm', 'S', 'Wb', 'T', 'H', 'lm', 'lx', 'Gy', 'Sv', 'kat', 'l', 'L', 'bar', ...
            'Wh', 'Ah', 'cal', 'eV'};
for i = 1:numel(prefixed)
    unit = prefixed{i};
    for k = 1:size(prefixes, 1)
        name = [prefixes{k, 1} unit];
        if ~strcmp(name, 'kg')
            dm_kqi(3, name, prefixes{k, 2}, unit);
        end
    end
end
end
