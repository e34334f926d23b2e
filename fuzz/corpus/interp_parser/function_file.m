function [total, parts] = tally(values, varargin)
% TALLY  A function file with a local function, several outputs and optional inputs.
if nargin < 2
    scale = 1;
else
    scale = varargin{1};
end
parts = cell(1, numel(values));
total = 0;
for k = 1:numel(values)
    parts{k} = weigh(values(k), scale);
    total = total + parts{k};
end
end

function w = weigh(v, s)
w = s * v .^ 2;
end
